#include "client/shell/host_shell.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "clickhook/loader/click_notice.h"
#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/shell/about_dialog.h"
#include "client/shell/auth_dialog.h"
#include "client/shell/main_window.h"
#include "client/shell/message_boxes.h"
#include "client/shell/settings_dialog.h"

namespace talvenor::client {

namespace {

// SIGTERM (the desktop session ending) to the end of the program, at the most.
constexpr std::chrono::milliseconds kQuitLimit(4000);
// How long the end waits for the gateway to confirm the sign-out.
constexpr std::chrono::milliseconds kGatewaySignOutLimit(1500);

}  // namespace

TShell::TShell(TDM& hub, const TPageRegistry& pages, TShellOptions options)
    : hub_(hub), pages_(pages), options_(std::move(options)) {
  state_.HasTray = options_.HasTray;
  state_.StartMinimized = options_.Switches.Minimize;
  tray_.setIcon(TDMPic::Picture(TPicture::App));
  SetTrayHint(false);
  connect(&tray_, &QSystemTrayIcon::activated, this, &TShell::TrayActivated);

  connect(&hub_, &TDM::errorRaised, this, &TShell::ShowError);
  connect(&hub_, &TDM::informationRaised, this,
          [this](const QString& text) { InformationBox(BoxParent(), text); });
  connect(&hub_, &TDM::signedIn, this, &TShell::OnSignedIn);
  connect(&hub_, &TDM::sessionEnded, this, &TShell::OnSessionEnded);
  connect(&hub_, &TDM::restartRequested, this, [this](const QString& reason) {
    // The server's word for a session that a sign-in elsewhere replaced: the user learns
    // why the window goes back to the sign-in before it does.
    if (reason == QString::fromUtf8(kUserGoneText))
      ShowError(QString::fromUtf8(kSignedInElsewhere));
    Restart();
  });
  connect(&hub_, &TDM::quitRequested, this, [this] {
    // An update is about to replace the program; its script waits for this process to end.
    state_.Closing = true;
    Finish(0);
  });
}

TShell::~TShell() {
  // The windows go before the hub; their pages still reach it while they close.
  delete settings_;
  main_.reset();
  delete auth_;
}

void TShell::Start() {
  auth_ = new TfrmAuth(hub_, state_, options_.Pins);
  auth_->setAttribute(Qt::WA_DeleteOnClose);
  connect(auth_, &TfrmAuth::settingsRequested, this, [this] { ShowSettings(auth_); });
  connect(auth_, &TfrmAuth::aboutRequested, this, [this] { ShowAbout(auth_); });
  connect(auth_, &QDialog::finished, this, [this](int result) {
    // Closed without signing in: the program ends.
    if (result != QDialog::Accepted && !main_) Finish(0);
  });
  tray_.setContextMenu(auth_->TrayMenu());
  if (state_.HasTray) tray_.show();
  auth_->Start(options_.Switches.StartWaiting);
}

void TShell::ShowError(const QString& text) {
  ++open_errors_;
  connect(ErrorBox(BoxParent(), text), &QObject::destroyed, this, [this] {
    if (--open_errors_ > 0 || !after_errors_) return;
    auto next = std::move(after_errors_);
    after_errors_ = nullptr;
    next();
  });
}

void TShell::OnSignedIn() {
  signed_in_as_ = hub_.Login();
  SetTrayHint(false);
  if (main_) return;  // signed in again after the server came back: the window stays
  main_ = std::make_unique<TfrmSCMain>(hub_, pages_, hub_.Roles(), state_);
  connect(main_.get(), &TfrmSCMain::changeUserRequested, this, &TShell::ChangeUser);
  connect(main_.get(), &TfrmSCMain::settingsRequested, this, [this] { ShowSettings(main_.get()); });
  connect(main_.get(), &TfrmSCMain::aboutRequested, this, [this] { ShowAbout(main_.get()); });
  connect(main_.get(), &TfrmSCMain::closed, this, [this] { Finish(0); });
  tray_.setContextMenu(main_->TrayMenu());
  if (!state_.StartMinimized)
    main_->show();
  else if (!state_.HasTray)
    main_->showMinimized();
  state_.StartMinimized = false;
  if (auth_) {
    auth_->hide();
    auth_->deleteLater();
  }
}

void TShell::OnSessionEnded() {
  // Decided once the hub has finished its step: after a lost server it is waiting to sign
  // in again by then.
  QTimer::singleShot(0, this, [this] {
    if (!main_ || state_.Closing || finished_) return;
    if (hub_.Reconnecting() || hub_.LoggedIn()) return SetTrayHint(true);
    // The session ended for good (the error box says why): the sign-in window comes back.
    Restart();
  });
}

void TShell::ChangeUser() {
  if (options_.StartAgain) options_.StartAgain();
  state_.Closing = true;
  if (main_) main_->close();
}

void TShell::Restart() {
  state_.Closing = true;
  auto restart = [this] {
    if (finished_) return;
    if (options_.StartAgain) options_.StartAgain();
    Finish(0);
  };
  if (open_errors_ > 0)
    after_errors_ = restart;
  else
    restart();
}

void TShell::Quit() {
  state_.Closing = true;
  if (quitting_) return;
  quitting_ = true;
  // A window that cannot close (a dialog in the way), or a server that does not answer,
  // does not hold the end of the desktop session.
  QTimer::singleShot(kQuitLimit, this, [this] { Finish(0); });
  SignOutAndFinish();
}

void TShell::SignOutAndFinish() {
  if (main_ && !hub_.Login().empty()) {
    // As Exit: the main window signs out first (its sign-out is bounded) and its close ends
    // the program.
    main_->close();
    return;
  }
  if (hub_.LoggedIn()) {
    // A sign-in under way: the server knows the session already, so it is signed out of
    // once the answer is in (or the sign-in fails).
    connect(&hub_, &TDM::signedIn, this, &TShell::SignOutAndFinish, Qt::QueuedConnection);
    connect(
        &hub_, &TDM::sessionEnded, this, [this] { Finish(0); }, Qt::QueuedConnection);
    return;
  }
  Finish(0);
}

void TShell::Finish(int code) {
  if (finished_) return;
  finished_ = true;
  tray_.hide();
  // The gateway's sign-out went out with the session's tear-down; it is waited for briefly,
  // so that others do not see this desktop as still there.
  auto end = [this, code] {
    if (options_.Quit) options_.Quit(code);
  };
  if (hub_.RemoteStopped()) return end();
  auto* wait = new QTimer(this);
  const auto until = std::chrono::steady_clock::now() + kGatewaySignOutLimit;
  connect(wait, &QTimer::timeout, this, [this, wait, until, end] {
    if (!hub_.RemoteStopped() && std::chrono::steady_clock::now() < until) return;
    wait->stop();
    end();
  });
  wait->start(20);
}

void TShell::Restore() {
  if (main_) return main_->TrayShow();
  if (auth_) return auth_->RestoreMainForm();
}

void TShell::OnClickNotice(const clickhook::TClickNotice& notice) {
  if (main_) main_->OnClickNotice(notice.FrontWindow, notice.Time);
}

void TShell::ShowSettings(QWidget* parent) {
  if (settings_) {
    settings_->raise();
    settings_->activateWindow();
    return;
  }
  settings_ = new TfrmSettings(hub_, parent);
  settings_->setAttribute(Qt::WA_DeleteOnClose);
  connect(settings_, &TfrmSettings::applied, this, [this] {
    if (auth_) auth_->SettingsApplied();
  });
  connect(settings_, &QDialog::finished, this, [this] {
    if (auth_) auth_->SettingsClosed();
  });
  settings_->show();
}

void TShell::ShowAbout(QWidget* parent) {
  auto* about = new TfrmAbout(
      QString::fromStdString(hub_.ClientVersion()), [this] { hub_.ExecuteHelp(); }, parent);
  about->show();
}

QWidget* TShell::BoxParent() const {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (auth_ && auth_->isVisible()) return auth_;
  if (main_ && main_->isVisible()) return main_.get();
  return nullptr;
}

void TShell::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  // Many Linux trays report a single click only; both bring the window back.
  if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) return;
  Restore();
}

void TShell::SetTrayHint(bool offline) {
  offline_ = offline;
  ShowTrayHint();
}

void TShell::SetWatched(const QString& hint) {
  if (hint == watched_) return;
  watched_ = hint;
  tray_.setIcon(TDMPic::Picture(watched_.isEmpty() ? TPicture::App : TPicture::Watched));
  ShowTrayHint();
}

void TShell::ShowTrayHint() {
  QString hint = QStringLiteral("Talvenor Host ") + QString::fromStdString(hub_.ClientVersion());
  if (offline_) hint += QStringLiteral(" (нет связи с сервером)");
  // Who is signed in, also while the server is out of reach (the session comes back).
  const std::string& who = hub_.Login().empty() ? signed_in_as_ : hub_.Login();
  if (!who.empty()) hint += QStringLiteral("\nПользователь: ") + QString::fromStdString(who);
  if (!watched_.isEmpty()) hint += QLatin1Char('\n') + watched_;
  tray_.setToolTip(hint);
}

}  // namespace talvenor::client
