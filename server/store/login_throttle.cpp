#include "server/store/login_throttle.h"

#include <algorithm>

#include "common/text.h"
#include "server/store/audit_kinds.h"

namespace talvenor::store {

namespace {

std::chrono::seconds Remaining(TLoginThrottle::TClock::time_point until,
                               TLoginThrottle::TClock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::seconds>(until - now);
  return std::max(left, std::chrono::seconds(1));
}

}  // namespace

std::string PeerAddress(std::string_view peer) {
  const size_t colon = peer.rfind(':');
  if (colon == std::string_view::npos) return std::string(peer);
  std::string_view address = peer.substr(0, colon);
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  return std::string(address);
}

TLoginThrottle::TLoginThrottle(TThrottleSettings settings, TStoreLog log, TNow now)
    : settings_(settings), log_(std::move(log)), now_(std::move(now)) {}

std::chrono::seconds TLoginThrottle::Refused(std::string_view login, std::string_view address) {
  const std::string key = UpperCase(login);
  const auto now = now_();
  std::vector<TNote> notes;
  std::chrono::seconds wait{0};
  {
    std::lock_guard lock(mu_);
    TClock::time_point until{};
    const auto note = [&](TCount& c) {
      if (c.BlockedUntil <= now) return;
      until = std::max(until, c.BlockedUntil);
      if (c.RefusalNoted) return;
      c.RefusalNoted = true;
      notes.push_back({audit::kLoginRefused, std::string(login),
                       "адрес " + std::string(address) + "; вход закрыт ещё на " +
                           std::to_string(Remaining(c.BlockedUntil, now).count()) + " с"});
    };
    if (const auto it = logins_.find(key); it != logins_.end()) note(it->second);
    if (const auto it = addresses_.find(std::string(address)); it != addresses_.end())
      note(it->second);
    if (until > now) wait = Remaining(until, now);
  }
  // One row per block is enough: the login's and the address's block may both refuse.
  if (notes.size() > 1) notes.resize(1);
  Tell(notes);
  return wait;
}

void TLoginThrottle::Tell(const std::vector<TNote>& notes) const {
  if (!audit_) return;
  for (const TNote& n : notes) {
    try {
      audit_(n.Kind, n.Who, n.Details);
    } catch (...) {
      // The trail's own failure is logged where it is written; a sign-in goes on.
    }
  }
}

bool TLoginThrottle::Count(TCount& c, int limit, TClock::time_point now,
                           std::chrono::seconds& block) {
  // A long quiet time since the last block forgives the earlier ones.
  if (c.Blocks > 0 && now - c.BlockedUntil > settings_.MaxBlock) c.Blocks = 0;
  while (!c.Failures.empty() && now - c.Failures.front() >= settings_.Window)
    c.Failures.pop_front();
  c.Failures.push_back(now);
  if (limit <= 0 || static_cast<int>(c.Failures.size()) < limit) return false;
  block = settings_.Block;
  for (int i = 0; i < c.Blocks && block < settings_.MaxBlock; ++i) block *= 2;
  block = std::min(block, settings_.MaxBlock);
  c.BlockedUntil = now + block;
  c.RefusalNoted = false;
  ++c.Blocks;
  c.Failures.clear();
  return true;
}

void TLoginThrottle::Failed(std::string_view login, std::string_view address) {
  const std::string key = UpperCase(login);
  const std::string addr(address);
  const auto now = now_();
  std::string note;
  std::vector<TNote> notes;
  {
    std::lock_guard lock(mu_);
    std::chrono::seconds block{};
    if (Count(logins_[key], settings_.LoginFailures, now, block)) {
      note = "Вход пользователя \"" + std::string(login) + "\" закрыт на " +
             std::to_string(block.count()) + " с: " + std::to_string(settings_.LoginFailures) +
             " неудачных попыток (последняя с адреса " + addr + ")";
      notes.push_back({audit::kLoginBlocked, std::string(login),
                       "закрыт на " + std::to_string(block.count()) + " с: " +
                           std::to_string(settings_.LoginFailures) +
                           " неудачных попыток, последняя с адреса " + addr});
    }
    const std::string by_address = CountAddress(addr, now, notes);
    if (!by_address.empty()) note += (note.empty() ? "" : "; ") + by_address;
    if (logins_.size() + addresses_.size() >= sweep_at_) Sweep(now);
  }
  if (!note.empty() && log_) log_(note);
  Tell(notes);
}

std::string TLoginThrottle::CountAddress(const std::string& addr, TClock::time_point now,
                                         std::vector<TNote>& notes) {
  std::chrono::seconds block{};
  if (addr.empty() || !Count(addresses_[addr], settings_.AddressFailures, now, block)) return {};
  notes.push_back({audit::kLoginBlocked, addr,
                   "адрес закрыт на " + std::to_string(block.count()) + " с: " +
                       std::to_string(settings_.AddressFailures) + " неудачных попыток"});
  return "вход с адреса " + addr + " закрыт на " + std::to_string(block.count()) +
         " с: " + std::to_string(settings_.AddressFailures) + " неудачных попыток";
}

void TLoginThrottle::Spent(std::string_view address) {
  const std::string addr(address);
  const auto now = now_();
  std::string note;
  std::vector<TNote> notes;
  {
    std::lock_guard lock(mu_);
    note = CountAddress(addr, now, notes);
    if (logins_.size() + addresses_.size() >= sweep_at_) Sweep(now);
  }
  if (!note.empty() && log_) log_(note);
  Tell(notes);
}

void TLoginThrottle::Succeeded(std::string_view login) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  logins_.erase(key);
}

bool TLoginThrottle::Idle(const TCount& c, TClock::time_point now) const {
  const bool counting = !c.Failures.empty() && now - c.Failures.back() < settings_.Window;
  const bool remembered = c.Blocks > 0 && now - c.BlockedUntil <= settings_.MaxBlock;
  return !counting && !remembered && c.BlockedUntil <= now;
}

void TLoginThrottle::Sweep(TClock::time_point now) {
  std::erase_if(logins_, [&](const auto& kv) { return Idle(kv.second, now); });
  std::erase_if(addresses_, [&](const auto& kv) { return Idle(kv.second, now); });
  // Sweep again when the table has doubled, so the cost stays proportional to the growth.
  sweep_at_ = std::max<size_t>(1024, 2 * (logins_.size() + addresses_.size()));
}

size_t TLoginThrottle::Tracked() const {
  std::lock_guard lock(mu_);
  return logins_.size() + addresses_.size();
}

}  // namespace talvenor::store
