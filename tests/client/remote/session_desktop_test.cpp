// Which desktop the host shares, by what the session says about itself.

#include <gtest/gtest.h>

#include "client/remote/session_desktop.h"

namespace talvenor::remote {
namespace {

TEST(SessionDesktop, TheSessionChoosesTheDesktop) {
  struct {
    const char* Type;
    const char* Wayland;
    const char* Desktop;
    bool Unattended;
    TDesktopKind Kind;
  } cases[] = {
      {"x11", "", "GNOME", false, TDesktopKind::X11},
      {"x11", "wayland-0", "GNOME", false, TDesktopKind::X11},  // the type is believed
      {"", "", "", false, TDesktopKind::X11},                   // a plain login: X11
      {"tty", "wayland-1", "sway", false, TDesktopKind::Wlroots},
      {"wayland", "wayland-0", "GNOME", false, TDesktopKind::Portal},
      {"wayland", "wayland-0", "ubuntu:GNOME", false, TDesktopKind::Portal},
      {"wayland", "wayland-0", "ubuntu:GNOME", true, TDesktopKind::Mutter},
      {"Wayland", "wayland-0", "gnome", true, TDesktopKind::Mutter},
      {"wayland", "wayland-0", "KDE", true, TDesktopKind::Portal},  // unattended is GNOME's
      {"wayland", "wayland-1", "sway", false, TDesktopKind::Wlroots},
      {"wayland", "wayland-1", "Hyprland", false, TDesktopKind::Wlroots},
      {"wayland", "wayland-1", "", false, TDesktopKind::Wlroots},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Type) + " " + c.Wayland + " " + c.Desktop);
    TSessionEnv env;
    env.SessionType = c.Type;
    env.WaylandDisplay = c.Wayland;
    env.CurrentDesktop = c.Desktop;
    env.UnattendedGnome = c.Unattended;
    EXPECT_EQ(DesktopKindOf(env), c.Kind);
  }
}

}  // namespace
}  // namespace talvenor::remote
