#pragma once
// Launches of IBs off the GUI thread: deciding a launch reads the disk (which platform is
// installed, whether the file is there), and a 7.7 launch waits for Wine's registry twice.
// One launch at a time, in the order asked; each result comes back on the GUI thread.
// Destroying the queue waits for the launch under way; results not delivered by then are
// dropped.

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <string>

#include "client/core/ui_executor.h"
#include "client/launcher/plan_start.h"
#include "client/launcher/platform_paths.h"
#include "client/launcher/run_command.h"
#include "common/user_base_row.h"

namespace talvenor::client {

// Where launches happen; tests point it at a temporary machine and their own opener.
struct TLaunchEnvironment {
  std::function<launcher::TMachine()> Machine = &launcher::ThisMachine;
  // The desktop's opener for documents and web addresses.
  std::function<bool(const std::string&)> Open = &launcher::OpenWithDesktop;
};

struct TLaunchResult {
  launcher::TLaunchAction Action = launcher::TLaunchAction::Nothing;
  std::string Refusal;           // Refused: the text
  bool RefusalIsNotice = false;  //   information rather than an error
  launcher::TStartOutcome Outcome;
};

class TLaunchQueue : public QObject {
  Q_OBJECT

 public:
  explicit TLaunchQueue(TLaunchEnvironment env, QObject* parent = nullptr);
  ~TLaunchQueue() override;

  // Launches the assignment `row` in `mode`. `context.Paths` holds the settings' values; the
  // defaults of the machine fill the empty ones.
  void Run(TOwnBase row, uint8_t mode, launcher::TLaunchContext context,
           std::function<void(TLaunchResult)> done);

 private:
  TLaunchEnvironment env_;
  TUiExecutor ui_;
  QThreadPool pool_;
};

}  // namespace talvenor::client
