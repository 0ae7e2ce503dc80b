#pragma once
// A remote call that its function has parked (a long poll). The call holds no thread while
// parked; it runs again when woken or when its time-out passes. The handle may outlive the
// call: waking a call that has already finished does nothing.

#include <memory>

namespace talvenor::net {

class TDelayedCall {
 public:
  virtual ~TDelayedCall() = default;
  // Makes the parked call run again soon. Safe from any thread, at any time, repeatedly;
  // never runs the call on the waking thread, so it may be called under the caller's locks
  // (the engine still wakes outside its locks, to keep lock hold times short).
  virtual void Wake() = 0;
};

using TDelayedCallRef = std::shared_ptr<TDelayedCall>;

}  // namespace talvenor::net
