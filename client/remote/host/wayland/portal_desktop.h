#pragma once
// The desktop of GNOME, KDE and any desktop with the RemoteDesktop portal: a remote desktop
// session of the desktop portal with a screen cast of one monitor, over D-Bus. Starting the
// session makes the portal ask the user in its own dialog; that dialog is the user's
// consent, and the desktop reports it (Consent) without waiting for it, so that the host
// can tell the administrator that the user is being asked.
//
// Threads: one operation at a time (the host's module lock); the portal's answers arrive on
// a D-Bus thread, the frames on PipeWire's.

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote::wayland {

struct TPortalOptions {
  std::string Bus;  // session bus address; empty: the session's own
  // Keyboard and pointer too (a remote desktop session); false: a screen cast only, whose
  // grant the portal can remember (a restore token) so that it does not ask again.
  bool Control = true;
  // Where the restore token of a screen cast is kept (a file of the user's own); empty:
  // not kept.
  std::string RestoreTokenFile;
};

// Connects to the portal and checks that it offers what is needed; asks nothing yet. Null
// with `why` set when there is no portal or it lacks the RemoteDesktop or ScreenCast portal.
std::unique_ptr<IDesktopDevice> OpenPortalDesktop(const TPortalOptions& options,
                                                  std::string& why);

}  // namespace talvenor::remote::wayland
