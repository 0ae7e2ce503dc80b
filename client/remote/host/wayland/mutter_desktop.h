#pragma once
// GNOME's desktop through mutter's own remote desktop API (org.gnome.Mutter.RemoteDesktop
// and ScreenCast, what GNOME's own remote desktop server uses). It asks the user nothing, so
// it is used only where an administrator switched unattended access on for GNOME
// ("[Remote] UnattendedGnome=1"); otherwise the portal's dialog is the user's consent.

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote::wayland {

// `bus`: the session bus address (empty: the session's own); `pipewire`: the PipeWire
// socket (empty: the session's own). Null with `why` set when mutter does not offer a
// version of its API this desktop knows, or the cast does not start.
std::unique_ptr<IDesktopDevice> OpenMutterDesktop(const std::string& bus,
                                                  const std::string& pipewire, std::string& why);

}  // namespace talvenor::remote::wayland
