#pragma once
// The memory the listener lends to request bodies and their inflated copies: whatever many
// clients send at once, the bytes held stay under one limit, and no small request is ever
// kept waiting for large ones.
//
// A holding (TBodyLease) up to `small` bytes is always granted. A larger one is granted
// while the bytes held, its own included, stay within `limit - headroom` (headroom: an
// eighth of the limit, kept for the small ones), or when no other large holding exists, so
// that one request at the body size limit always goes through even with a budget below it.
// Large asks that cannot be granted now either fail (Grow) or wait in line (Wait); waiting
// ones are served in order as bytes are given back.
//
// Thread use: any method from any thread. A lease is not shared between threads; the grant
// of a wait runs on the thread that gave bytes back (or the asking one), outside the lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace talvenor::net {

class TBodyBudget;

// Bytes held; given back when the lease goes (or Release).
class TBodyLease {
 public:
  TBodyLease() = default;
  TBodyLease(TBodyLease&& o) noexcept;
  TBodyLease& operator=(TBodyLease&& o) noexcept;
  ~TBodyLease();

  size_t Bytes() const { return bytes_; }
  // Gives back what is held beyond `bytes`.
  void ShrinkTo(size_t bytes);
  void Release() { ShrinkTo(0); }

 private:
  friend class TBodyBudget;
  std::shared_ptr<TBodyBudget> budget_;
  size_t bytes_ = 0;
};

class TBodyBudget : public std::enable_shared_from_this<TBodyBudget> {
 public:
  using TWaitId = uint64_t;

  TBodyBudget(size_t limit, size_t small);

  // Grows `lease` to hold `total` bytes if that is granted now; false leaves it as it was.
  bool Grow(TBodyLease& lease, size_t total);
  // The same, but when not granted now `granted` runs later with `lease` grown (the lease
  // must stay where it is until then, or the wait be cancelled). Returns 0 when granted at
  // once (`granted` is not run), else the wait's id.
  TWaitId Wait(TBodyLease& lease, size_t total, std::function<void()> granted);
  // Takes a wait out of line; false when it was granted meanwhile (its callback has run or
  // is running).
  bool Cancel(TWaitId id);

  size_t Limit() const { return limit_; }
  size_t Small() const { return small_; }
  size_t Held() const;
  size_t Peak() const;  // the most held at once
  size_t Waiting() const;

 private:
  friend class TBodyLease;
  struct TWaiter {
    TWaitId Id;
    TBodyLease* Lease;
    size_t Total;
    std::function<void()> Granted;
  };
  bool Fits(size_t held_now, size_t total) const;  // under the lock
  void Take(TBodyLease& lease, size_t total);      // under the lock
  void GiveBack(size_t old_bytes, size_t new_bytes);
  void ServeWaiters();

  const size_t limit_, small_, headroom_;
  mutable std::mutex mu_;
  size_t held_ = 0, peak_ = 0;
  size_t large_ = 0;  // leases above `small_`
  std::deque<TWaiter> waiters_;
  TWaitId next_id_ = 1;
};

}  // namespace talvenor::net
