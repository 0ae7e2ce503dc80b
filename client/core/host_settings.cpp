#include "client/core/host_settings.h"

#include <QString>
#include <QSysInfo>

namespace talvenor::client {

THostSettings DefaultSettings() {
  THostSettings s;
  s.UserName = QSysInfo::machineHostName().toStdString();
  return s;
}

}  // namespace talvenor::client
