#include "client/shell/tray_alerts.h"

#include <QDebug>

namespace talvenor::client {

void TTrayAlerts::ShowAlert(const std::string& caption, const std::string& text) {
  const QString c = QString::fromStdString(caption);
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (tray_ && tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
    tray_->showMessage(c, t, QSystemTrayIcon::Information);
    return;
  }
  qInfo().noquote() << "talvenor-host:" << c << "-" << t;
}

void TTrayAlerts::ShowAlertChat(const std::string& caption, const std::string& text,
                                const std::string& sender) {
  ShowAlert(caption.empty() ? sender : caption, text);
}

}  // namespace talvenor::client
