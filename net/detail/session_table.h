#pragma once
// A module's sessions and the calls parked in them, under one lock.
//
// A session lives while calls come: its lifetime counts from the end of its last call, and a
// session with a call running or parked never expires. Every parked call belongs to the
// session of its call, so closing a session (or stopping the listener) finds its parked calls
// here and nowhere else.
//
// A session that has not signed in is cheap to make and worth little, so it must never crowd
// out one that has: it lives at most `NewLifetime`, each address holds at most
// `MaxNewPerAddress` of them (a new one pushes out the address's oldest idle one), and a full
// table makes room by closing the oldest idle one of any address. A signed-in session never
// gives way; only when no session can give way is a new one refused.
//
// Thread use: any method from any thread; none of them calls out (no close handler, no wake)
// while it holds the lock: they hand back what the caller must close or wake.

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/server_module.h"

namespace talvenor::net::detail {

class TParkedCall;

struct TSessionRules {
  size_t MaxSessions = 100000;
  size_t MaxNewPerAddress = 32;
  std::chrono::milliseconds Lifetime{std::chrono::seconds(300)};    // signed in
  std::chrono::milliseconds NewLifetime{std::chrono::seconds(30)};  // not (yet) signed in
};

// The address of a peer "address:port", the port dropped (an IPv6 address keeps its colons).
std::string_view PeerHost(std::string_view peer);

class TSessionTable {
 public:
  using TClock = std::chrono::steady_clock;
  using TParkedList = std::vector<std::shared_ptr<TParkedCall>>;

  // The session for a call, counted busy until EndCall: the one named, or a new one, not
  // signed in, for `address` when `id` is empty. Sessions that gave way to the new one are
  // added to `pushed_out` (closed already; the caller reports their close). Null with
  // `status` set when no session can give way (503) or the named session does not exist
  // (kStatusSessionLost).
  TSessionRef Open(const std::string& id, std::string_view address, const TSessionRules& rules,
                   unsigned& status, std::vector<TSessionRef>& pushed_out);
  // The call is over: the session is idle again (unless other calls run) and its lifetime
  // starts anew.
  void EndCall(TSession& s);
  void SetLifetime(TSession& s, std::chrono::milliseconds lifetime);
  // Signing in takes the session out of the newcomers, with the rules' full lifetime;
  // signing out puts it back among them, as the newest.
  void SetSignedIn(TSession& s, bool signed_in, const TSessionRules& rules);
  bool SignedIn(const TSession& s) const;

  // A call of `s` has parked / is no longer parked.
  void AddParked(TSession& s, const std::shared_ptr<TParkedCall>& p);
  void RemoveParked(TSession& s, const TParkedCall* p);

  // Takes the session out and marks it closed; its parked calls are handed back for waking.
  // False when it was closed already.
  bool Close(const TSessionRef& s, TParkedList& parked);
  // Takes out and marks closed every idle session whose lifetime has passed.
  std::vector<TSessionRef> TakeExpired(TClock::time_point now);
  // Takes out and marks closed every session, with all parked calls (the listener stops).
  std::vector<TSessionRef> TakeAll(TParkedList& parked);

  size_t Count() const;
  size_t NewCount() const;  // sessions not signed in
  size_t ParkedCount() const;

 private:
  using TIds = std::list<std::string>;
  struct TEntry {
    TSessionRef Session;
    std::chrono::steady_clock::duration Lifetime{};
    TClock::time_point Expires{};
    int Busy = 0;  // calls running or parked
    TParkedList Parked;
    std::string Address;
    bool SignedIn = false;
    // While not signed in: the places in new_ and in the address's list.
    TIds::iterator NewPos, AddressPos;
  };
  using TEntries = std::unordered_map<std::string, TEntry>;

  TEntry* Find(const TSession& s);
  const TEntry* Find(const TSession& s) const;
  void JoinNew(TEntry& e);
  void LeaveNew(TEntry& e);
  // Takes out the entry (already left the newcomers or signed in) and marks it closed.
  TSessionRef Erase(TEntries::iterator it);
  // Closes the oldest idle newcomer of `ids`; false when every one is busy.
  bool PushOutOldest(const TIds& ids, std::vector<TSessionRef>& pushed_out);

  mutable std::mutex mu_;
  TEntries entries_;
  TIds new_;  // sessions not signed in, oldest first
  std::unordered_map<std::string, TIds> new_by_address_;
  size_t parked_ = 0;
};

}  // namespace talvenor::net::detail
