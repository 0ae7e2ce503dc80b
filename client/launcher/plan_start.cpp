#include "client/launcher/plan_start.h"

#include <sys/wait.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <thread>

#include "client/launcher/titles77.h"
#include "platform/user_program.h"

namespace talvenor::launcher {

namespace {

constexpr const char* kCannotStart = "Программа не может быть запущена!";

void DefaultLog(std::string_view text) {
  std::cerr << "talvenor-launcher: " << text << '\n';
}

}  // namespace

bool OpenWithDesktop(const std::string& document) {
  // A relative name that starts with "-" must not read as one of the opener's switches.
  const std::string arg = !document.empty() && document.front() == '-' ? "./" + document : document;
  pid_t pid;
  try {
    pid = platform::StartUserProgram({"xdg-open", arg});
  } catch (const std::system_error&) {
    return false;
  }
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

TStartOutcome StartPlan(const TLaunchPlan& plan, const TStartServices& services) {
  const auto log = services.Log ? services.Log : DefaultLog;
  const auto open = services.Open ? services.Open : OpenWithDesktop;
  TStartOutcome r;
  r.Record = plan.Record;
  switch (plan.Action) {
    case TLaunchAction::Nothing: return r;
    case TLaunchAction::Refused: r.Error = plan.Refusal; return r;
    case TLaunchAction::Open:
      r.Opened = open(plan.Document);
      if (!r.Opened) r.Error = kCannotStart;
      return r;
    case TLaunchAction::Start: break;
  }

  bool added = false;
  if (!plan.Title77.empty()) {
    if (services.Titles && services.Titles->Present())
      added = services.Titles->Register(plan.Title77);
    else
      log("the 1C 7.7 launcher list is skipped: there is no Wine registry to keep it in");
  }
  std::vector<std::string> argv{plan.Program};
  argv.insert(argv.end(), plan.Arguments.begin(), plan.Arguments.end());
  try {
    r.Record.Handle = platform::StartUserProgram(argv, plan.WorkingFolder);
    r.Started = true;
  } catch (const std::system_error& e) {
    log("cannot start " + plan.Program + ": " + e.code().message());
    if (!plan.Document.empty() && open(plan.Document))
      r.Opened = true;
    else
      r.Error = kCannotStart;
  }
  if (added) services.Titles->Unregister(plan.Title77);
  return r;
}

}  // namespace talvenor::launcher
