#pragma once
// What the desktop host needs of the desktop it shares: its pixels, its pointer and cursor
// shape, and a way to inject mouse and keyboard input as if from the local devices. One
// implementation per display system (X11: client/remote/host/x11).
//
// Threads: the host calls one operation at a time (under its module lock), from whichever
// thread it runs on. An operation that fails reports it in its result; none throws.

#include <cstdint>
#include <string>
#include <vector>

#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/desktop/mouse_button.h"
#include "client/remote/desktop/pixel_view.h"

namespace talvenor::remote {

// What to capture: the whole virtual desktop, the primary monitor, or a rectangle.
struct TCaptureArea {
  bool FullScreen = true;
  bool AllMonitors = false;
  TScreenRect Rect;  // when not FullScreen, in virtual desktop coordinates
  bool LayeredWindows = false;
  friend bool operator==(const TCaptureArea&, const TCaptureArea&) = default;
};

// The captured area on the virtual desktop and the screen's bits per pixel.
struct TDeviceGeometry {
  TScreenRect Area;
  int Bits = 0;
  friend bool operator==(const TDeviceGeometry&, const TDeviceGeometry&) = default;
};

enum class TGrabResult {
  Failed,     // nothing could be read (no display, the area went away)
  Unchanged,  // nothing changed since the last grab
  Grabbed,    // the view holds the part that changed (or everything, when asked)
};

struct TPointerState {
  int X = 0, Y = 0;  // virtual desktop coordinates
  bool Visible = true;
  uint64_t CursorSerial = 0;  // changes whenever the cursor shape changes
};

// A cursor shape: either one of the standard shapes (its "C" number) or an image.
struct TCursorImage {
  uint64_t Serial = 0;
  int Standard = -1;  // "C" number, or -1
  int HotX = 0, HotY = 0;
  int Width = 0, Height = 0;
  std::vector<uint32_t> Argb;  // Width × Height, premultiplied alpha, top row first
};

// Whether the user let the desktop be shared, where the desktop itself asks (the desktop
// portal's dialog); desktops that do not ask are always Granted.
enum class TDeviceConsent {
  Granted,
  Asking,   // the user is being asked; nothing can be captured yet
  Refused,  // the user said no (or closed the sharing later)
};

class IDesktopDevice {
 public:
  virtual ~IDesktopDevice() = default;

  // Asks the user when the desktop needs to and has not yet (without waiting for the
  // answer), then tells where that stands.
  virtual TDeviceConsent Consent() { return TDeviceConsent::Granted; }

  // --- capture ---
  // The area that `area` means on the desktop now (it follows resolution and monitor
  // changes); an empty Area when there is nothing to capture.
  virtual TDeviceGeometry Geometry(const TCaptureArea& area) = 0;
  // Grabs what changed inside `geometry.Area` since the last grab, or all of it with `full`.
  // The view stays valid until the next call on the device.
  virtual TGrabResult Grab(const TDeviceGeometry& geometry, bool full, TPixelView& view) = 0;
  virtual TPointerState Pointer() = 0;
  virtual TCursorImage Cursor() = 0;

  // --- input, as from the local devices ---
  virtual void MovePointer(int x, int y) = 0;  // virtual desktop coordinates
  virtual void Button(TMouseButton button, bool down) = 0;
  // Wheel notches: positive away from the user.
  virtual void Wheel(int notches) = 0;
  // A key by its virtual-key code. False when the keyboard has no way to give it.
  virtual bool Key(uint16_t vk, bool down) = 0;
  // Types one character with whatever key and shift state gives it, leaving the keyboard
  // state as it was. False when the character cannot be typed.
  virtual bool TypeChar(char32_t ch) = 0;
  // Gives back what TypeChar borrowed (spare keys it remapped), when no one is typing.
  virtual void ResetKeyboard() = 0;

  // --- the desktop itself ---
  // Hides the wallpaper / shows the one hidden before. False when the desktop offers no
  // way to do it.
  virtual bool HideWallpaper() = 0;
  virtual bool ShowWallpaper() = 0;
  // The user this desktop belongs to (for log lines).
  virtual std::string UserName() const = 0;
};

}  // namespace talvenor::remote
