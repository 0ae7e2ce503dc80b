#include "net/body_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace talvenor::net {

TBodyLease::TBodyLease(TBodyLease&& o) noexcept
    : budget_(std::move(o.budget_)), bytes_(std::exchange(o.bytes_, 0)) {}

TBodyLease& TBodyLease::operator=(TBodyLease&& o) noexcept {
  if (this != &o) {
    Release();
    budget_ = std::move(o.budget_);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

TBodyLease::~TBodyLease() {
  Release();
}

void TBodyLease::ShrinkTo(size_t bytes) {
  if (bytes >= bytes_ || !budget_) return;
  const size_t old = bytes_;
  bytes_ = bytes;
  budget_->GiveBack(old, bytes);
}

TBodyBudget::TBodyBudget(size_t limit, size_t small)
    : limit_(limit), small_(std::min(small, limit)), headroom_(limit / 8) {}

bool TBodyBudget::Fits(size_t held_now, size_t total) const {
  if (total <= small_) return true;
  const size_t others_large = large_ - (held_now > small_ ? 1 : 0);
  if (others_large == 0) return true;
  return held_ - held_now + total <= limit_ - headroom_;
}

void TBodyBudget::Take(TBodyLease& lease, size_t total) {
  if (lease.bytes_ <= small_ && total > small_) ++large_;
  held_ += total - lease.bytes_;
  peak_ = std::max(peak_, held_);
  lease.bytes_ = total;
  if (!lease.budget_) lease.budget_ = shared_from_this();
}

bool TBodyBudget::Grow(TBodyLease& lease, size_t total) {
  std::lock_guard lock(mu_);
  if (total <= lease.bytes_) return true;
  if (!Fits(lease.bytes_, total)) return false;
  Take(lease, total);
  return true;
}

TBodyBudget::TWaitId TBodyBudget::Wait(TBodyLease& lease, size_t total,
                                       std::function<void()> granted) {
  std::lock_guard lock(mu_);
  if (total <= lease.bytes_) return 0;
  // Large asks queue behind those waiting already; small ones never wait.
  if ((waiters_.empty() || total <= small_) && Fits(lease.bytes_, total)) {
    Take(lease, total);
    return 0;
  }
  const TWaitId id = next_id_++;
  waiters_.push_back({id, &lease, total, std::move(granted)});
  return id;
}

bool TBodyBudget::Cancel(TWaitId id) {
  {
    std::lock_guard lock(mu_);
    const auto it =
        std::find_if(waiters_.begin(), waiters_.end(), [id](const auto& w) { return w.Id == id; });
    if (it == waiters_.end()) return false;
    waiters_.erase(it);
  }
  // The one taken out may have held up those behind it.
  ServeWaiters();
  return true;
}

void TBodyBudget::GiveBack(size_t old_bytes, size_t new_bytes) {
  {
    std::lock_guard lock(mu_);
    held_ -= old_bytes - new_bytes;
    if (old_bytes > small_ && new_bytes <= small_) --large_;
  }
  ServeWaiters();
}

void TBodyBudget::ServeWaiters() {
  std::vector<std::function<void()>> granted;
  {
    std::lock_guard lock(mu_);
    while (!waiters_.empty() && Fits(waiters_.front().Lease->bytes_, waiters_.front().Total)) {
      TWaiter& w = waiters_.front();
      Take(*w.Lease, w.Total);
      granted.push_back(std::move(w.Granted));
      waiters_.pop_front();
    }
  }
  for (auto& fn : granted) fn();
}

size_t TBodyBudget::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

size_t TBodyBudget::Peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

size_t TBodyBudget::Waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace talvenor::net
