#include "client/shell/host_switches.h"

namespace talvenor::client {

THostSwitches ParseHostSwitches(const QStringList& arguments) {
  THostSwitches s;
  for (const QString& a : arguments) {
    const QString arg = a.toLower();
    if (arg == QLatin1String("-startwaiting")) s.StartWaiting = true;
    if (arg == QLatin1String("-minimize")) s.Minimize = true;
    if (arg == QLatin1String("-file")) s.File = true;
  }
  return s;
}

}  // namespace talvenor::client
