#include "client/shell/host_switches.h"

namespace talvenor::client {

THostSwitches ParseHostSwitches(const QStringList& arguments) {
  THostSwitches s;
  for (const QString& a : arguments) {
    const QString arg = a.toLower();
    if (arg == QLatin1String("-startwaiting"))
      s.StartWaiting = true;
    else if (arg == QLatin1String("-minimize"))
      s.Minimize = true;
    else
      s.Ignored << a;
  }
  return s;
}

}  // namespace talvenor::client
