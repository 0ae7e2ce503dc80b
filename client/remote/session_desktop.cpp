#include "client/remote/session_desktop.h"

#include <cstdlib>

#include "client/remote/host/wayland/mutter_desktop.h"
#include "client/remote/host/wayland/portal_desktop.h"
#include "client/remote/host/wayland/wlr_desktop.h"
#include "client/remote/host/x11/x11_desktop.h"
#include "common/text.h"

namespace talvenor::remote {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool Names(const std::string& list, const char* name) {
  const std::string want = UpperCase(name);
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(':', start), list.size());
    if (UpperCase(list.substr(start, end - start)) == want) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

TSessionEnv TSessionEnv::FromEnvironment(bool unattended_gnome) {
  TSessionEnv e;
  e.SessionType = Env("XDG_SESSION_TYPE");
  e.WaylandDisplay = Env("WAYLAND_DISPLAY");
  e.CurrentDesktop = Env("XDG_CURRENT_DESKTOP");
  e.UnattendedGnome = unattended_gnome;
  return e;
}

TDesktopKind DesktopKindOf(const TSessionEnv& env) {
  const std::string type = UpperCase(env.SessionType);
  // A session that names its type is believed; one that does not (a program started from
  // a plain terminal login) is Wayland when it was given a Wayland display.
  const bool wayland = type == "WAYLAND" || (type != "X11" && !env.WaylandDisplay.empty());
  if (!wayland) return TDesktopKind::X11;
  if (Names(env.CurrentDesktop, "GNOME"))
    return env.UnattendedGnome ? TDesktopKind::Mutter : TDesktopKind::Portal;
  if (Names(env.CurrentDesktop, "KDE")) return TDesktopKind::Portal;
  return TDesktopKind::Wlroots;
}

std::unique_ptr<IDesktopDevice> OpenSessionDesktop(const TSessionEnv& env, std::string& why) {
  switch (DesktopKindOf(env)) {
    case TDesktopKind::X11: return x11::OpenX11Desktop("", why);
    case TDesktopKind::Wlroots: {
      auto desk = wayland::OpenWlrDesktop("", why);
      if (desk) return desk;
      break;  // a compositor without the wlroots protocols may still have the portal
    }
    case TDesktopKind::Mutter: {
      auto desk = wayland::OpenMutterDesktop("", "", why);
      if (desk) return desk;
      return nullptr;  // unattended was asked for: no dialog in its place
    }
    case TDesktopKind::Portal: break;
  }
  std::string portal_why;
  auto desk = wayland::OpenPortalDesktop(wayland::TPortalOptions{}, portal_why);
  if (desk) return desk;
  why = why.empty() ? portal_why : why + "; " + portal_why;
  return nullptr;
}

}  // namespace talvenor::remote
