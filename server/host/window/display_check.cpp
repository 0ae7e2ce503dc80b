#include "server/host/window/display_check.h"

// Xlib's macros (Bool, Status, None) clash with Qt's names: no Qt header in this file.
#include <X11/Xlib.h>

#include <cstdlib>

namespace talvenor {

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool HasDisplay() {
  if (Set("QT_QPA_PLATFORM")) return true;
  if (!Set("DISPLAY")) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}

}  // namespace talvenor
