#pragma once
// Calls that wait under a name the application chooses: at most one per key (a user's long
// poll, a user's held "Get"). The application parks a call with ParkAs and wakes it with
// Wake, both by key; it keeps no handle. The table forgets a call by itself when its park
// ends for any reason (woken, timed out, its client gone, the listener stopped), so no late
// re-run can take the place of the call that replaced it.
//
// Two styles, chosen per table:
// - a poll (the default): a wake that finds nobody waiting is lost (the next call looks
//   for work before it parks), and a second call under a key replaces the first without
//   waking it;
// - a held call (`KeepMissedWake` and `WakeReplaced`): a wake that finds nobody waiting is
//   kept, and the next ParkAs under that key does not park but answers at once; a second
//   call wakes the first, which answers at once.
//
// Thread use: any method from any thread. The table's lock is taken last of all (a caller
// may hold its own locks) and nothing is called out while it is held; waking only posts to
// the call's strand.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "net/delayed_call.h"

namespace talvenor::net {

class TCallContext;

struct TWaitingRules {
  bool KeepMissedWake = false;
  bool WakeReplaced = false;
};

class TWaitingCalls {
 public:
  explicit TWaitingCalls(TWaitingRules rules = {});
  ~TWaitingCalls();
  TWaitingCalls(const TWaitingCalls&) = delete;
  TWaitingCalls& operator=(const TWaitingCalls&) = delete;

  // Parks the call of `ctx` (as TCallContext::Park) and keeps it under `key`. False, and
  // nothing parked, when a kept wake was waiting for it (the wake is used up).
  bool ParkAs(TCallContext& ctx, std::string key, std::chrono::milliseconds timeout);
  // Keeps `call`, parked already, under `key` as ParkAs does, dropping a kept wake; it stays
  // until woken or replaced, or until Forget names it.
  void Hold(std::string key, TDelayedCallRef call);
  // Wakes the call under `key`; true when there was one. With nobody waiting the wake is
  // kept or lost as the rules say.
  bool Wake(std::string_view key);
  // Wakes the call under `key`, if any, and forgets the key with any kept wake (its owner
  // is gone, a later one starts clean).
  void Release(std::string_view key);
  // Drops a kept wake: what it was for has been answered meanwhile.
  void ClearWake(std::string_view key);
  // The call's park ended: the key forgets it, only if it is still the one there.
  bool Forget(std::string_view key, const TDelayedCall& call);
  bool Waiting(std::string_view key) const;
  size_t Count() const;  // calls waiting

 private:
  struct TState;
  const TWaitingRules rules_;
  const std::shared_ptr<TState> state_;  // the parks' end notices hold it weakly
};

}  // namespace talvenor::net
