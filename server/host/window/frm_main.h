#pragma once
// The server settings window of application mode: the operator chooses and creates the
// store, sets the port and the other settings, chooses whether the server runs inside this
// program or as the system service, installs or removes the service, and starts and stops
// the server. The settings live in the data module; the window changes them in memory and
// writes them all whenever it starts the server.
//
// Threads: everything runs on the UI thread, except the service operations and the state
// query (systemctl may wait seconds for a stop, or for a polkit agent), which run one at a
// time on a thread of the window's own and report back to the UI thread. While one runs
// the window is "busy" and offers no button. The window must be destroyed on the UI thread;
// it waits there for a service operation under way.

#include <QWidget>
#include <optional>
#include <string>

#include "net/executor.h"
#include "net/io_threads.h"
#include "platform/service_control.h"
#include "server/host/service_actions.h"

class QLabel;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace talvenor {

class TDM;
class TExtraPage;
class TMainPage;

class TfrmMain : public QWidget {
 public:
  // `dm` outlives the window.
  TfrmMain(TDM& dm, platform::TServiceControl service, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Shows the window centred on its screen, then presses "Старт" as soon as it is up: a
  // server set to run as application starts listening, one set to run as service asks the
  // service manager to start it.
  void Open();

  // A service operation is under way.
  bool Busy() const { return busy_ > 0; }

  TMainPage* MainPage() const { return main_; }
  TExtraPage* ExtraPage() const { return extra_; }
  QTabWidget* Pages() const { return pages_; }
  QLabel* StatusPanel() const { return status_; }
  QTimer* Timer1() const { return timer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillControls();
  void Bind();
  void UpdateControls();
  void SetStatus(const std::string& text);
  bool SaveSettings();

  void BDTypeChange(int index);
  void BrowseSQLiteFile();
  void StartClick();
  void StopClick();
  void CreateDataBaseClick();
  void HelpClick();
  void Timer1Timer();

  void RunAction(TServiceAction action);
  void ActionDone(TServiceAction action, const TServiceOutcome& outcome);
  void ShowServiceStatus(const std::optional<platform::TServiceStatus>& status);

  TDM& dm_;
  const platform::TServiceControl service_;
  TMainPage* main_;
  TExtraPage* extra_;
  QTabWidget* pages_;
  QStatusBar* status_bar_;
  QLabel* status_;
  QTimer* timer_;
  net::TExecutor ui_;
  int busy_ = 0;
  bool query_pending_ = false;
  bool service_exists_ = false;
  net::TIoThreads worker_{1};  // last: joined before anything it reports to goes away
};

}  // namespace talvenor
