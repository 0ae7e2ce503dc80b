#include "client/core/interface_locale.h"

namespace talvenor::client {

QLocale InterfaceLocale() {
  return QLocale(QLocale::Russian, QLocale::Russia);
}

}  // namespace talvenor::client
