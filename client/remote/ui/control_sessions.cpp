#include "client/remote/ui/control_sessions.h"

#include <QMessageBox>
#include <QTimer>

#include <stdexcept>
#include <utility>

#include "client/remote/control/ui/desktop_control_ui.h"
#include "client/remote/control_host_settings.h"
#include "client/remote/ui/control_host_settings_dialog.h"
#include "client/remote/ui/control_host_window.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

constexpr const char* kStartFailed = "Ошибка запуска удаленного контроля";

}  // namespace

TControlSessions::TControlSessions(std::shared_ptr<TPDesktopControl> control,
                                   net::TExecutor ui, std::filesystem::path ini,
                                   QObject* parent)
    : QObject(parent), control_(std::move(control)), ui_(std::move(ui)), ini_(std::move(ini)) {
  std::weak_ptr<TPDesktopControl> weak_control = control_;
  std::weak_ptr<int> alive = alive_;
  control_->OnNewUI = [this, weak_control, alive, ui = ui_](const std::string& user) {
    const auto control = weak_control.lock();
    if (!control || !ui) return;
    std::shared_ptr<TPDesktopControlUI> link;
    try {
      link = std::make_shared<TPDesktopControlUI>(ui);
      link->SetUserName(user);
      link->SetModule(control);
    } catch (const std::exception&) {
      throw std::runtime_error(kStartFailed);
    }
    ui([this, alive, link] {
      if (alive.lock())
        MakeWindow(link);
      else
        link->CloseAndClear();  // the program is ending
    });
  };
  control_->OnAsking = [this, alive, ui = ui_](const std::string& user) {
    if (ui) ui([this, alive, user] {
        if (alive.lock()) Asking(user);
      });
  };
  control_->OnRefused = [this, alive, ui = ui_](const std::string& user, const std::string& text) {
    if (ui) ui([this, alive, user, text] {
        if (alive.lock()) Refused(user, text);
      });
  };
}

TControlSessions::~TControlSessions() {
  // The control's handlers stay: they may be running on the receive strand right now, and
  // what they post finds this object gone (a link made meanwhile is let go).
  alive_.reset();
  // A window's end takes it out of the list: the list is let go of first.
  const auto windows = std::exchange(windows_, {});
  for (const auto& [login, window] : windows)
    if (window) delete window.data();
}

TfrmControlHost* TControlSessions::Window(const std::string& login) const {
  const auto it = windows_.find(UpperCase(login));
  return it == windows_.end() ? nullptr : qobject_cast<TfrmControlHost*>(it->second.data());
}

bool TControlSessions::Ask(const std::string& login, QWidget* parent) {
  if (login.empty()) return false;
  if (TfrmControlHost* w = Window(login)) {
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
    return true;
  }
  TfrmControlHostSettings dialog(parent);
  dialog.SetSettings(LoadControlHostSettings(ini_, login));
  if (dialog.exec() != QDialog::Accepted) return false;
  try {
    ApplyControlHostSettings(dialog.Settings(), ini_, login, nullptr);
  } catch (const std::exception& e) {
    // The session can go on with these settings; only keeping them failed.
    if (Log) Log(std::string("remote control: settings not saved: ") + e.what());
  }
  control_->Open(login);

  QPointer<QTimer>& timer = waiting_[UpperCase(login)];
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, login] { NoAnswer(login); });
  }
  timer->start(NoAnswerDelay);
  return true;
}

void TControlSessions::StopWaiting(const std::string& login) {
  if (const auto it = waiting_.find(UpperCase(login)); it != waiting_.end()) {
    if (it->second) it->second->deleteLater();
    waiting_.erase(it);
  }
  // The question was answered: its notice has said all it had to.
  if (const auto it = asking_.find(UpperCase(login)); it != asking_.end()) {
    if (it->second) it->second->close();
    asking_.erase(it);
  }
}

void TControlSessions::Asking(const std::string& login) {
  // The user's desktop shows him its own question (the desktop portal's dialog): the request
  // waits for his answer rather than for the usual time, and the administrator is told once.
  const auto it = waiting_.find(UpperCase(login));
  if (it == waiting_.end() || !it->second) return;
  it->second->start(NoAnswerDelay);
  QPointer<QMessageBox>& box = asking_[UpperCase(login)];
  if (box) return;
  if (Log) Log("remote control: " + login + " is being asked by the desktop");
  box = Tell(QStringLiteral("Пользователю %1 показан запрос на доступ к рабочему столу. "
                            "Дождитесь его ответа.")
                 .arg(QString::fromStdString(login)),
             "AskingNotice");
}

QMessageBox* TControlSessions::Tell(const QString& text, const char* name) {
  auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Удаленное управление"),
                              text, QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QLatin1String(name));
  box->show();
  return box;
}

void TControlSessions::NoAnswer(const std::string& login) {
  StopWaiting(login);
  if (Window(login) || control_->InControl(login)) return;
  const QString name = QString::fromStdString(login);
  if (Log) Log("remote control: no answer from " + login);
  Tell(QStringLiteral("Пользователь %1 не ответил на запрос удаленного управления: его "
                      "программа не в сети, не допустила подключение или пользователь ещё не "
                      "дал согласия.")
           .arg(name),
       "NoAnswerNotice");
  emit notAnswered(name);
}

void TControlSessions::Refused(const std::string& login, const std::string& text) {
  StopWaiting(login);
  const QString name = QString::fromStdString(login);
  if (Log) Log("remote control: " + login + " refused");
  // The host's text, when its desktop's own dialog (the desktop portal's) refused.
  Tell(text.empty() ? QStringLiteral("Пользователь %1 отказался от удаленного управления.").arg(name)
                    : QString::fromStdString(text),
       "RefusedNotice");
  emit refused(name);
}

void TControlSessions::MakeWindow(const std::shared_ptr<TPDesktopControlUI>& link) {
  const std::string user = link->UserName();
  StopWaiting(user);
  TfrmControlHost* window = nullptr;
  try {
    ReadControlHostSettings(*link, ini_, user);
    window = new TfrmControlHost(link, ini_);
  } catch (const std::exception& e) {
    if (Log) Log(std::string(kStartFailed) + ": " + e.what());
    link->CloseAndClear();
    return;
  }
  windows_[UpperCase(user)] = window;
  QWidget* const widget = window;
  connect(window, &QObject::destroyed, this, [this, key = UpperCase(user), widget] {
    const auto it = windows_.find(key);
    if (it != windows_.end() && (!it->second || it->second.data() == widget)) windows_.erase(it);
  });
  connect(window, &TfrmControlHost::filesDropped, this, [this, user](const QStringList& paths) {
    if (OnFilesDropped) OnFilesDropped(user, paths);
  });
  window->show();
  if (!window->isMinimized()) {
    window->raise();
    window->activateWindow();
  }
  emit windowOpened(window);
}

}  // namespace talvenor::remote
