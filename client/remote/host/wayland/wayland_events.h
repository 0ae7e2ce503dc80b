#pragma once
// Reading a Wayland connection's events without a thread of its own: the desktop device
// looks for them when the host calls it, and waits only where an answer must come.

#include <chrono>
#include <functional>

struct wl_display;

namespace talvenor::remote::wayland {

// Sends what is queued, reads what arrived within `timeout` (0: only what is there) and
// runs the listeners. False when the connection broke.
bool PumpEvents(wl_display* display, std::chrono::milliseconds timeout);

// Pumps until `done` holds or `timeout` passed; whether `done` holds.
bool PumpUntil(wl_display* display, const std::function<bool()>& done,
               std::chrono::milliseconds timeout);

}  // namespace talvenor::remote::wayland
