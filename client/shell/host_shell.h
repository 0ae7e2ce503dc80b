#pragma once
// The desktop shell of Talvenor Host: from the first window to the end of the program. It
// owns the tray icon, the sign-in window until the user has signed in, then the main window;
// shows the hub's errors and information; and decides when the program restarts into the
// sign-in window or ends. GUI thread; lives as long as the program, and must go before the
// hub it was given.

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <string>

#include "client/shell/auth_dialog.h"
#include "client/shell/host_switches.h"
#include "client/shell/settings_dialog.h"
#include "client/shell/shell_state.h"

class QWidget;

namespace talvenor::clickhook {
struct TClickNotice;
}
namespace talvenor::net {
class TPinStore;
}

namespace talvenor::client {

class TDM;
class TfrmSCMain;
class TPageRegistry;

// What the user is told when a sign-in elsewhere replaced the session.
inline constexpr const char* kSignedInElsewhere =
    "Пользователь вышел: с вашей учетной записью вошли на другом компьютере.\r\n"
    "Программа вернется к окну входа.";

struct TShellOptions {
  THostSwitches Switches;
  // The pin store the hub's connections use; the sign-in window pins what the user accepts.
  std::shared_ptr<net::TPinStore> Pins;
  // Whether the desktop has a notification area (QSystemTrayIcon::isSystemTrayAvailable).
  bool HasTray = false;
  // Starts the program again with "-startwaiting" (change of user, restart).
  std::function<void()> StartAgain;
  // Ends the program.
  std::function<void(int code)> Quit;
};

class TShell : public QObject {
  Q_OBJECT

 public:
  TShell(TDM& hub, const TPageRegistry& pages, TShellOptions options);
  ~TShell() override;

  // The first window: the sign-in window with the tray icon.
  void Start();
  // Another start asked for the window (the main window from the tray, or the sign-in
  // window).
  void Restore();
  // The middle-click hook's notice.
  void OnClickNotice(const clickhook::TClickNotice& notice);
  // Ends the program as Exit does (SIGTERM, SIGINT): signed in, the server and the gateway
  // hear of it first, within a few seconds at the most.
  void Quit();
  // Who watches this desktop, in the tray's words; empty when nobody does. While somebody
  // watches, the tray shows the watched icon and the words under its hint.
  void SetWatched(const QString& hint);

  TShellState& State() { return state_; }
  QSystemTrayIcon& Tray() { return tray_; }
  TfrmAuth* Auth() const { return auth_; }
  TfrmSCMain* Main() const { return main_.get(); }
  TfrmSettings* Settings() const { return settings_; }

  void ShowSettings(QWidget* parent);
  void ShowAbout(QWidget* parent);

 private:
  // An error box; a restart waits until every such box is closed.
  void ShowError(const QString& text);
  void OnSignedIn();
  void OnSessionEnded();
  void ChangeUser();
  // Starts the program again into the sign-in window and ends this one, once the boxes
  // the user still has to read are closed.
  void Restart();
  void Finish(int code);
  // The steps of Quit: sign out where there is a session, then end.
  void SignOutAndFinish();
  QWidget* BoxParent() const;
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);
  void SetTrayHint(bool offline);
  void ShowTrayHint();

  TDM& hub_;
  const TPageRegistry& pages_;
  TShellOptions options_;
  TShellState state_;
  QSystemTrayIcon tray_;
  QPointer<TfrmAuth> auth_;
  std::unique_ptr<TfrmSCMain> main_;
  QPointer<TfrmSettings> settings_;
  bool offline_ = false;
  std::string signed_in_as_;  // the login of the last sign-in, for the tray's hint
  QString watched_;           // the viewers' words, empty when nobody watches
  int open_errors_ = 0;
  std::function<void()> after_errors_;
  bool finished_ = false;
  bool quitting_ = false;
};

}  // namespace talvenor::client
