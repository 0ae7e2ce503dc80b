#pragma once
// Carrying out a launch plan: the program started from its argument vector (never through
// a shell), or the document handed to the desktop's opener. Runs on the caller's thread and
// returns once the program has been started; with a 7.7 IB it also waits for Wine's "reg"
// twice (run it off the UI thread). The started program is recorded by the caller's process
// list from the returned record.

#include <functional>
#include <string>
#include <string_view>

#include "client/launcher/launch_plan.h"
#include "common/domain.h"

namespace talvenor::launcher {

class TTitles77;

struct TStartServices {
  // The desktop's opener; true when it took the document. Default: OpenWithDesktop.
  std::function<bool(const std::string& document)> Open;
  // The 7.7 launcher list; null or not Present(): skipped with a log line.
  const TTitles77* Titles = nullptr;
  // Notes about the launch (no argument ever, so no password). Default: standard error.
  std::function<void(std::string_view)> Log;
};

struct TStartOutcome {
  bool Started = false;  // a program runs; Record names it (Handle is its process id)
  bool Opened = false;   // the opener took the document; nothing to record
  TRunCommand Record;
  std::string Error;  // the text for an error box when neither happened
};

// Start: the 7.7 launcher entry is added first when the plan names one and the list lacks
// it, and removed right after the start. A program that cannot be started is handed to the
// opener when the plan names a document (a program or document of its own), else
// "Программа не может быть запущена!". Open: the opener, or that same text. Refused and
// Nothing: nothing happens; Error is the refusal.
TStartOutcome StartPlan(const TLaunchPlan& plan, const TStartServices& services = {});

// "xdg-open" with the document, in a session of its own; it is reaped by a thread of its own.
// False when it cannot be started.
bool OpenWithDesktop(const std::string& document);

}  // namespace talvenor::launcher
