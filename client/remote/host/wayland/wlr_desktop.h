#pragma once
// The desktop of a wlroots compositor (sway and its kin) as the desktop host shares it:
// the first output copied through wlr-screencopy (only what the compositor reports as
// changed), input through a virtual pointer and a virtual keyboard. These protocols need no
// dialog: wlroots offers them to every client of the session.
//
// Threads: one operation at a time (the host's module lock); its own Wayland connection,
// read only when the host calls.
// Lifetime: the host makes one per portal start (OpenWlrDesktop) and drops it at reset.

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote::wayland {

// Opens the desktop of the Wayland display `display` (a socket name or an absolute path;
// empty: $WAYLAND_DISPLAY). Null with `why` set when there is no such display or it lacks a
// protocol the host needs.
std::unique_ptr<IDesktopDevice> OpenWlrDesktop(const std::string& display, std::string& why);

}  // namespace talvenor::remote::wayland
