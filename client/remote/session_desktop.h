#pragma once
// Which desktop this client shares, chosen at start from the session it runs in: an X11
// display, a wlroots compositor (its own capture and input protocols, no dialog), or GNOME,
// KDE and any other Wayland desktop through the desktop portal (the user's consent in the
// portal's dialog), or GNOME through mutter's own remote desktop API when an administrator
// switched that on ("[Remote] UnattendedGnome=1" in "ConfigHost.ini").

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote {

enum class TDesktopKind { X11, Wlroots, Portal, Mutter };

// What the session tells about itself.
struct TSessionEnv {
  std::string SessionType;     // $XDG_SESSION_TYPE
  std::string WaylandDisplay;  // $WAYLAND_DISPLAY
  std::string CurrentDesktop;  // $XDG_CURRENT_DESKTOP, names separated by ':'
  bool UnattendedGnome = false;

  static TSessionEnv FromEnvironment(bool unattended_gnome);
};

TDesktopKind DesktopKindOf(const TSessionEnv& env);

// Opens the desktop of that kind. A wlroots-like desktop that lacks the protocols is tried
// through the portal next. Null with `why` set when nothing can be shared.
std::unique_ptr<IDesktopDevice> OpenSessionDesktop(const TSessionEnv& env, std::string& why);

}  // namespace talvenor::remote
