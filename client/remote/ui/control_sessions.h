#pragma once
// The administrator's remote-control sessions: asking for a user's desktop (the settings
// dialog, then the request), a window for each host that admits the request, and a word to
// the administrator when no host answers. One per program, beside the desktop control.
//
// The control raises OnNewUI on the portal's receive strand: the link is registered there,
// before the handler returns, so that the frames right behind the admission reach it; the
// window is made on the UI thread, before the link's first event runs there.
//
// UI thread, except the OnNewUI handler it installs.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/remote/control/desktop_control.h"
#include "net/executor.h"

class QMessageBox;
class QTimer;
class QWidget;

namespace talvenor::remote {

class TfrmControlHost;
class TPDesktopControlUI;

class TControlSessions : public QObject {
  Q_OBJECT

 public:
  // `ui`: runs tasks on this object's (the UI) thread, in order; `ini`: "ConfigHost.ini".
  TControlSessions(std::shared_ptr<TPDesktopControl> control, net::TExecutor ui,
                   std::filesystem::path ini, QObject* parent = nullptr);
  ~TControlSessions() override;

  // The way in: a window already open for `login` is brought forward; otherwise the settings
  // dialog, and when it is confirmed the settings are saved and the user's host asked. False
  // when the dialog was closed without OK.
  bool Ask(const std::string& login, QWidget* parent = nullptr);

  TfrmControlHost* Window(const std::string& login) const;

  // How long a request may go unanswered before the administrator is told.
  std::chrono::milliseconds NoAnswerDelay{20000};
  // Local files dropped on a session window, for the user's inbox.
  std::function<void(const std::string& user, const QStringList& paths)> OnFilesDropped;
  std::function<void(const std::string& line)> Log;

 signals:
  void windowOpened(TfrmControlHost* window);
  // No host admitted the request within NoAnswerDelay (the administrator has been told).
  void notAnswered(const QString& login);
  // The user refused the request (the administrator has been told).
  void refused(const QString& login);

 private:
  void MakeWindow(const std::shared_ptr<TPDesktopControlUI>& link);
  void NoAnswer(const std::string& login);
  void Refused(const std::string& login, const std::string& text);
  void StopWaiting(const std::string& login);
  void Asking(const std::string& login);
  QMessageBox* Tell(const QString& text, const char* name);

  std::shared_ptr<TPDesktopControl> control_;
  const net::TExecutor ui_;
  const std::filesystem::path ini_;
  // By upper-cased login. Held as widgets: a window's end is seen while its QWidget part is
  // being destroyed, when it is no TfrmControlHost any more.
  std::map<std::string, QPointer<QWidget>> windows_;
  std::map<std::string, QPointer<QTimer>> waiting_;           // by upper-cased login
  std::map<std::string, QPointer<QMessageBox>> asking_;       // the "being asked" notices
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);     // the UI tasks check it
};

}  // namespace talvenor::remote
