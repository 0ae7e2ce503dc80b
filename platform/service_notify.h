#pragma once
// Tells systemd how a service is doing (the sd_notify protocol), so that a unit of
// Type=notify shows "starting" until the server listens and "failed" when it cannot start.
// Does nothing when the program was not started by systemd.

#include <string_view>

namespace talvenor::platform {

bool NotifyServiceManager(std::string_view state);  // e.g. "READY=1", "STOPPING=1"

}  // namespace talvenor::platform
