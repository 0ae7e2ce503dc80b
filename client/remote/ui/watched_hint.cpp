#include "client/remote/ui/watched_hint.h"

#include <QStringList>

namespace talvenor::remote {

QString WatchedHint(const std::vector<std::string>& viewers) {
  if (viewers.empty()) return {};
  QStringList names;
  for (const std::string& v : viewers) names << QString::fromStdString(v);
  names.sort(Qt::CaseInsensitive);
  return QStringLiteral("Ваш рабочий стол просматривает: %1").arg(names.join(QStringLiteral(", ")));
}

}  // namespace talvenor::remote
