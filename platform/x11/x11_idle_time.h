#pragma once
// Idle time of an X11 session from the screensaver extension (XScreenSaverQueryInfo), which
// the X server keeps for every input device. Works under Xorg and Xwayland alike; a Wayland
// session without Xwayland has no display to open.

#include <memory>
#include <string>

#include "platform/idle_time.h"

namespace talvenor::platform {

// Opens `display` (empty: $DISPLAY). Null when there is no display or it lacks the
// extension. The object keeps its own connection and is used on one thread.
std::unique_ptr<IIdleTime> OpenX11IdleTime(const std::string& display = {});

}  // namespace talvenor::platform
