#pragma once
// The sign-in window `TfrmAuth` ("Аутентификация"): server, user and password, the login
// list fetched from the server, the automatic sign-in, and the first-contact question for a
// server certificate. Non-blocking: it finishes with Accepted once the hub has signed in,
// and with Rejected when the user closes it. GUI thread.

#include <QDialog>
#include <QStringList>

#include <memory>

#include "client/shell/shell_state.h"

class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;

namespace talvenor::net {
class TPinStore;
}

namespace talvenor::client {

class TCertificateCheck;
class TDM;

class TfrmAuth : public QDialog {
  Q_OBJECT

 public:
  TfrmAuth(TDM& hub, TShellState& state, std::shared_ptr<net::TPinStore> pins,
           QWidget* parent = nullptr);
  ~TfrmAuth() override;

  // The first steps: the boxes take the remembered server, user and password; with both a
  // server and a user remembered, the automatic sign-in starts (AutoLogin on, not after a
  // restart) or else the login list is fetched. Then the window shows, unless it started
  // minimised into the tray and signs in by itself.
  void Start(bool start_waiting);

  // The tray icon's menu while this window is up.
  QMenu* TrayMenu() const { return tray_menu_; }
  // Shows the window again from the tray (`RestoreMainForm`) / hides it there.
  void RestoreMainForm();
  void HideMainForm();
  // The settings window applied: the boxes take the saved server, user and password.
  void SettingsApplied();
  // The settings window closed: the server list offers the saved lines.
  void SettingsClosed();

  QComboBox* edtServer = nullptr;
  QComboBox* cbLogin = nullptr;
  QLineEdit* edtPassword = nullptr;
  QPushButton* btnConnect = nullptr;
  QPushButton* btnClose = nullptr;
  QProgressBar* ImageConnect = nullptr;

 signals:
  void settingsRequested();
  void aboutRequested();

 protected:
  void changeEvent(QEvent* e) override;

 private:
  void FillServers(const QString& current);
  void FetchLogins();
  void ConnectClicked();
  void SignIn();
  void SetBusy(bool busy);

  TDM& hub_;
  TShellState& state_;
  std::unique_ptr<TCertificateCheck> trust_;
  QMenu* tray_menu_ = nullptr;
  QStringList hidden_;
  bool auto_reg_ = false;
  QString fetched_server_;  // the server whose login list is shown
};

}  // namespace talvenor::client
