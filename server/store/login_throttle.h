#pragma once
// Password guessing is throttled per login and per address: after `LoginFailures` failed
// sign-ins of one login within `Window`, or `AddressFailures` from one address, further
// attempts for that login (or from that address) are refused for `Block`, twice as long
// after each further block (at most `MaxBlock`), without a password check, so that a flood
// cannot burn the processor on hashing. A successful sign-in resets its login's count; an
// address's count only runs out with time (one good account must not unlock guessing at
// others).
//
// Used for every password check from the network: "Login", "Login2" and the gateway's. A
// refused login (one that can never be a user's) and an auto-registration spend the
// address's allowance too: a peer must not make users, or probe, without end.
// Thread use: any method from any thread.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/store/store_log.h"

namespace talvenor::store {

struct TThrottleSettings {
  int LoginFailures = 5;
  int AddressFailures = 20;
  std::chrono::seconds Window{60};
  std::chrono::seconds Block{60};
  std::chrono::seconds MaxBlock{3600};
};

// The address of a peer "address:port" (the port dropped; an IPv6 address keeps its colons).
std::string PeerAddress(std::string_view peer);

class TLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  using TNow = std::function<TClock::time_point()>;

  explicit TLoginThrottle(TThrottleSettings settings = {}, TStoreLog log = {},
                          TNow now = &TClock::now);

  // Zero when an attempt for `login` from `address` may be checked; otherwise how long
  // (whole seconds, at least 1) it is still refused.
  std::chrono::seconds Refused(std::string_view login, std::string_view address);
  // A wrong password or an unknown login.
  void Failed(std::string_view login, std::string_view address);
  void Succeeded(std::string_view login);
  // Counted for the address alone, as a failure is (nothing is kept per login).
  void Spent(std::string_view address);

  // Told of each block as it starts, and of the first attempt each block refuses (not of
  // every one: a flood of refused attempts must not become a flood of writes). `kind` is
  // audit::kLoginBlocked or audit::kLoginRefused, `who` the login or the address. Runs on
  // the caller's thread after the throttle's lock. Set before use.
  using TAuditHook =
      std::function<void(const char* kind, const std::string& who, const std::string& details)>;
  void SetAuditHook(TAuditHook hook) { audit_ = std::move(hook); }

  const TThrottleSettings& Settings() const { return settings_; }
  size_t Tracked() const;  // logins and addresses with a count or a block

 private:
  struct TCount {
    std::deque<TClock::time_point> Failures;  // within the window
    TClock::time_point BlockedUntil{};
    int Blocks = 0;  // blocks so far; each doubles the next one
    bool RefusalNoted = false;  // the current block's first refusal went to the audit hook
  };
  struct TNote {
    const char* Kind;
    std::string Who, Details;
  };
  void Tell(const std::vector<TNote>& notes) const;
  // Counts a failure; true when it starts a block.
  bool Count(TCount& c, int limit, TClock::time_point now, std::chrono::seconds& block);
  // Counts for the address under the lock; the text for the log when that starts a block
  // (with its note for the audit hook).
  std::string CountAddress(const std::string& addr, TClock::time_point now,
                           std::vector<TNote>& notes);
  void Sweep(TClock::time_point now);
  bool Idle(const TCount& c, TClock::time_point now) const;

  const TThrottleSettings settings_;
  const TStoreLog log_;
  const TNow now_;
  TAuditHook audit_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, TCount> logins_;  // by upper-cased login
  std::unordered_map<std::string, TCount> addresses_;
  size_t sweep_at_ = 1024;
};

}  // namespace talvenor::store
