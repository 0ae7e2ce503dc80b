#pragma once
// The desktop of an X11 display as the desktop host shares it: the screen read through
// MIT-SHM (plain GetImage where shared memory is not offered, as over a network display),
// only the rows X DAMAGE reports as drawn since the last grab, monitors through RandR, the
// cursor through XFixes and input through XTest.
//
// Threads: one operation at a time (the host's module lock); its own display connection.
// Lifetime: the host makes one per portal start (OpenX11Desktop) and drops it at reset.

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote::x11 {

// Opens the desktop of `display` (empty: $DISPLAY). Null with `why` set when there is none:
// a Wayland session, no display, or a display without the XTest, XFixes or DAMAGE
// extensions.
std::unique_ptr<IDesktopDevice> OpenX11Desktop(const std::string& display, std::string& why);

// The message for a Wayland session (screen sharing needs an X11 session).
extern const char* const kWaylandMessage;

}  // namespace talvenor::remote::x11
