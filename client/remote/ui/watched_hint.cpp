#include "client/remote/ui/watched_hint.h"

#include <QStringList>

#include <algorithm>

namespace talvenor::remote {

QString WatchedHint(const std::vector<std::string>& viewers) {
  if (viewers.empty()) return {};
  QStringList names;
  for (const std::string& v : viewers) names << QString::fromStdString(v);
  names.sort(Qt::CaseInsensitive);
  return QStringLiteral("Ваш рабочий стол просматривает: %1").arg(names.join(QStringLiteral(", ")));
}

QString WatchedNotice(const std::vector<std::string>& before,
                      const std::vector<std::string>& now) {
  QStringList names;
  for (const std::string& v : now) {
    const QString name = QString::fromStdString(v);
    const bool known = std::any_of(before.begin(), before.end(), [&](const std::string& b) {
      return QString::fromStdString(b).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (!known) names << name;
  }
  if (names.isEmpty()) return {};
  names.sort(Qt::CaseInsensitive);
  return QStringLiteral("К вашему рабочему столу подключился администратор: %1")
      .arg(names.join(QStringLiteral(", ")));
}

}  // namespace talvenor::remote
