#include "client/remote/host/wayland/wayland_events.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>

namespace talvenor::remote::wayland {

bool PumpEvents(wl_display* display, std::chrono::milliseconds timeout) {
  // The read is prepared first so that no event is read between the check and the poll.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return false;
  }
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  const int n = poll(&p, 1, static_cast<int>(timeout.count()));
  if (n > 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
    if (n < 0 && errno != EINTR) return false;
  }
  return wl_display_dispatch_pending(display) >= 0;
}

bool PumpUntil(wl_display* display, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now());
    if (left.count() <= 0) return false;
    if (!PumpEvents(display, left)) return false;
  }
  return true;
}

}  // namespace talvenor::remote::wayland
