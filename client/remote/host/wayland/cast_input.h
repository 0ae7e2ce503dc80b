#pragma once
// Input into a desktop that is cast through PipeWire, as its remote desktop session takes it
// (the portal's or mutter's own Notify calls). Coordinates are the stream's pixels.

#include <cstdint>

namespace talvenor::remote::wayland {

class ICastInput {
 public:
  virtual ~ICastInput() = default;
  virtual void MotionAbsolute(double x, double y) = 0;
  // `code`: the evdev button code (BTN_LEFT ...).
  virtual void Button(int code, bool down) = 0;
  // Notches of the vertical wheel, positive towards the user.
  virtual void Axis(int steps) = 0;
  // False when the desktop has no key for it.
  virtual bool Keysym(uint32_t keysym, bool down) = 0;
  // A pointer move by nothing: input that changes nothing but wakes an idle compositor.
  virtual void Nudge() = 0;
};

}  // namespace talvenor::remote::wayland
