#pragma once
// Pop-up notices as tray balloons, until the chat's alert window takes their place; without
// a notification area they go to the log. GUI thread.

#include <QPointer>
#include <QSystemTrayIcon>

#include "client/core/alerts.h"

namespace talvenor::client {

class TTrayAlerts : public IAlerts {
 public:
  // The tray icon comes later than the hub that needs the alerts.
  void SetTray(QSystemTrayIcon* tray) { tray_ = tray; }
  void ShowAlert(const std::string& caption, const std::string& text) override;
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender) override;

 private:
  QPointer<QSystemTrayIcon> tray_;
};

}  // namespace talvenor::client
