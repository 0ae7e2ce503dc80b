#pragma once
// A module's sessions and the calls parked in them, under one lock.
//
// A session lives while calls come: its lifetime counts from the end of its last call, and a
// session with a call running or parked never expires. Every parked call belongs to the
// session of its call, so closing a session (or stopping the listener) finds its parked calls
// here and nowhere else.
//
// Thread use: any method from any thread; none of them calls out (no close handler, no wake)
// while it holds the lock: they hand back what the caller must close or wake.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/server_module.h"

namespace talvenor::net::detail {

class TParkedCall;

class TSessionTable {
 public:
  using TClock = std::chrono::steady_clock;
  using TParkedList = std::vector<std::shared_ptr<TParkedCall>>;

  // The session for a call, counted busy until EndCall: the one named, or a new one with
  // `lifetime` when `id` is empty. Null with `status` set when the table already holds
  // `max_sessions` (503) or the named session does not exist (kStatusSessionLost).
  TSessionRef Open(const std::string& id, size_t max_sessions, std::chrono::milliseconds lifetime,
                   unsigned& status);
  // The call is over: the session is idle again (unless other calls run) and its lifetime
  // starts anew.
  void EndCall(TSession& s);
  void SetLifetime(TSession& s, std::chrono::milliseconds lifetime);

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
  size_t ParkedCount() const;

 private:
  struct TEntry {
    TSessionRef Session;
    std::chrono::steady_clock::duration Lifetime{};
    TClock::time_point Expires{};
    int Busy = 0;  // calls running or parked
    TParkedList Parked;
  };
  TEntry* Find(const TSession& s);

  mutable std::mutex mu_;
  std::unordered_map<std::string, TEntry> entries_;
  size_t parked_ = 0;
};

}  // namespace talvenor::net::detail
