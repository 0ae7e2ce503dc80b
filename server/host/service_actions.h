#pragma once
// The settings window's service buttons as whole operations: the work, the text of the box
// that reports it, and the state of the service afterwards. They wait for systemctl, so the
// window runs them on a thread of their own.

#include <optional>
#include <string>

#include "platform/service_control.h"

namespace talvenor {

enum class TServiceAction { Install, Remove, Launch, Halt };

struct TServiceOutcome {
  bool Ok = false;
  // For the box: "Сервис установлен", "Сервис удален" on success of those two; the failure
  // text otherwise, with the command to run when rights were missing. Empty: no box.
  std::string Text;
  std::optional<platform::TServiceStatus> Status;  // asked after the work
};

TServiceOutcome RunServiceAction(const platform::TServiceControl& service, TServiceAction action);

// The command line that does `action` with root's rights, quoted for a POSIX shell, e.g.
//   sudo /opt/talvenor/talvenor-server --home /var/lib/talvenor -installserver
std::string RootCommand(const platform::TServiceConfig& config, TServiceAction action);

}  // namespace talvenor
