#pragma once
// The administrator's window in desktop_load: what a frame costs the UI thread from the
// decoded image to the window's pixels, and the UI thread's share of a core and the latency
// to the window while a real host's screen changes.

#include <QImage>

#include <functional>
#include <string>

namespace talvenor::remote {
class TRemoteSupportClient;
}

namespace talvenor::bench {

// Without network: a link fed with 1920 × 1080 frames, its viewer at natural size, scaled
// into 1280 × 720, and one changed block. Prints p50 and p99 of the UI thread's time.
void WindowDrawFigures();

// With `viewer` (signed in, admitted by nobody yet) watching `host` in the real window.
// `change(i)` changes the host's whole screen; `mark(rgb)` puts a marker of that colour at
// (1800, 1000) on it and returns when the host's display has it. Both run on a thread of
// their own, not the UI thread.
void WindowSessionFigures(remote::TRemoteSupportClient& viewer, const std::string& host,
                          int seconds, const std::function<void(int)>& change,
                          const std::function<void(uint32_t)>& mark);

}  // namespace talvenor::bench
