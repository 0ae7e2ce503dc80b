#include "client/shell/host_switches.h"

namespace talvenor::client {

THostSwitches ParseHostSwitches(const QStringList& arguments) {
  THostSwitches s;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    const QString arg = a.toLower();
    if (arg == QLatin1String("-control") && i + 1 < arguments.size() &&
        !arguments[i + 1].trimmed().isEmpty())
      s.Control = arguments[++i].trimmed();
    else if (arg == QLatin1String("-files") && i + 1 < arguments.size())
      s.FilesLogin = arguments[++i].trimmed();
    else if (arg == QLatin1String("-startwaiting"))
      s.StartWaiting = true;
    else if (arg == QLatin1String("-minimize"))
      s.Minimize = true;
    else
      s.Ignored << a;
  }
  return s;
}

}  // namespace talvenor::client
