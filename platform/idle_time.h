#pragma once
// How long the user of this desktop session has not touched keyboard or mouse. The client
// turns a long idle time into the chat status "away". Implementations: the X11 screensaver
// extension (platform/x11), and fakes in tests.

#include <chrono>
#include <optional>

namespace talvenor::platform {

class IIdleTime {
 public:
  virtual ~IIdleTime() = default;
  // Nothing when the session cannot tell (no display, no extension). Called on the thread
  // that made the object.
  virtual std::optional<std::chrono::milliseconds> IdleTime() = 0;
};

}  // namespace talvenor::platform
