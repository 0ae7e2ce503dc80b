#include "server/store/online_users.h"

#include <algorithm>

#include "common/text.h"
#include "net/waiting_calls.h"

namespace talvenor::store {

namespace {

using steady = std::chrono::steady_clock;

// Answers a client may have in flight without confirming them: a lost answer is followed by
// at most a re-sent poll or two.
constexpr size_t kMaxUnconfirmed = 16;

}  // namespace

TOnlineUsers::TOnlineUsers(TPresenceOptions options)
    : options_(options),
      polls_(std::make_unique<net::TWaitingCalls>()),
      flusher_([this] { Flusher(); }) {}

TOnlineUsers::~TOnlineUsers() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  flusher_.join();
}

TOnlineUsers::TEntry* TOnlineUsers::Find(const std::string& key) {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

const TOnlineUsers::TEntry* TOnlineUsers::Find(const std::string& key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

void TOnlineUsers::Register(int32_t uid, std::string_view login, std::string_view session_id) {
  const std::string key = UpperCase(login);
  {
    std::lock_guard lock(mu_);
    TEntry& e = entries_[key];
    e = TEntry{};
    e.Login = login;
    e.UID = uid;
    e.Session = session_id;
    e.Generation = ++generations_;
    board_.CameOnline(key, login);
  }
  // The old poll runs again, finds its session gone and ends.
  polls_->Wake(key);
}

bool TOnlineUsers::SetSecond(std::string_view login, int32_t uid, std::string_view session_id) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  TEntry* e = Find(key);
  if (!e) return false;
  e->Session2 = session_id;
  e->UID = uid;
  return true;
}

bool TOnlineUsers::Logout(std::string_view login, std::string_view session_id) {
  const std::string key = UpperCase(login);
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || session_id.empty() || it->second.Session != session_id)
      return false;
    board_.WentOffline(key, it->second.Login);
    entries_.erase(it);
  }
  polls_->Wake(key);
  return true;
}

bool TOnlineUsers::EndLogin(std::string_view login, std::string_view reason) {
  // Enough for every session an administrator could end before its client asks again.
  constexpr size_t kKeptEnded = 4096;
  const std::string key = UpperCase(login);
  {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    for (const std::string* sid : {&it->second.Session, &it->second.Session2}) {
      if (sid->empty()) continue;
      if (ended_.insert_or_assign(*sid, std::string(reason)).second)
        ended_order_.push_back(*sid);
    }
    while (ended_order_.size() > kKeptEnded) {
      ended_.erase(ended_order_.front());
      ended_order_.pop_front();
    }
    board_.WentOffline(key, it->second.Login);
    entries_.erase(it);
  }
  // Its waiting poll runs again and finds its session ended.
  polls_->Wake(key);
  return true;
}

std::string TOnlineUsers::EndedReason(std::string_view session_id) const {
  if (session_id.empty()) return {};
  std::lock_guard lock(mu_);
  const auto it = ended_.find(std::string(session_id));
  return it == ended_.end() ? std::string() : it->second;
}

bool TOnlineUsers::IsOnline(std::string_view login) const {
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  return Find(key) != nullptr;
}

bool TOnlineUsers::SessionValid(std::string_view login, std::string_view session_id) const {
  // An empty id never matches, or every session would pass as the unset second one.
  if (session_id.empty()) return false;
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  const TEntry* e = Find(key);
  return e && (e->Session == session_id || e->Session2 == session_id);
}

std::vector<std::string> TOnlineUsers::Keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  out.reserve(entries_.size());
  for (const auto& [key, e] : entries_) out.push_back(key);
  return out;
}

size_t TOnlineUsers::Count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void TOnlineUsers::Wake(std::string_view login) {
  polls_->Wake(UpperCase(login));
}

void TOnlineUsers::SetStatus(std::string_view login, int32_t status) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  board_.StatusChanged(key, status);
}

TPresenceNews TOnlineUsers::PendingPresence(std::string_view login, TDateTime check,
                                            bool only_if_due) {
  const std::string key = UpperCase(login);
  TPresenceNews news;
  std::lock_guard lock(mu_);
  TEntry* e = Find(key);
  if (!e) return news;
  news.Online = true;
  news.Generation = e->Generation;
  // The client has seen every answer whose batch time it sends back.
  uint64_t seen = 0;
  std::erase_if(e->Sent, [&](const auto& s) {
    if (s.first > check) return false;
    seen = std::max(seen, s.second);
    return true;
  });
  e->Confirmed = std::max(e->Confirmed, seen);
  const bool due = e->Confirmed == 0 || steady::now() - e->LastAnswer >= options_.MinInterval;
  if (only_if_due && !due) return news;
  news.Seq = board_.LastSeq();
  board_.CatchUp(e->Confirmed, key, news.Records);
  return news;
}

void TOnlineUsers::PresenceSent(std::string_view login, uint64_t generation, TDateTime stamp,
                                uint64_t seq) {
  const std::string key = UpperCase(login);
  std::lock_guard lock(mu_);
  TEntry* e = Find(key);
  if (!e || e->Generation != generation) return;
  e->LastAnswer = steady::now();
  if (seq == 0) return;  // no presence was looked at for this answer
  e->Sent.emplace_back(stamp, seq);
  if (e->Sent.size() > kMaxUnconfirmed) e->Sent.pop_front();
}

std::vector<std::string> TOnlineUsers::DuePolls(steady::time_point now, size_t budget) {
  struct TCandidate {
    steady::time_point LastAnswer;
    const std::string* Key;
  };
  if (board_.LastSeq() == flushed_seq_ && !left_waiting_) return {};
  flushed_seq_ = board_.LastSeq();
  left_waiting_ = false;
  std::vector<TCandidate> due;
  for (auto& [key, e] : entries_) {
    if (!board_.HasNews(e.Confirmed, key)) continue;
    // A client between two polls, or answered a moment ago, is looked at again next time.
    // (The polls' lock is taken inside the online lock: it is the last of all.)
    if ((e.Confirmed != 0 && now - e.LastAnswer < options_.MinInterval) ||
        !polls_->Waiting(key)) {
      left_waiting_ = true;
      continue;
    }
    due.push_back({e.LastAnswer, &key});
  }
  // Those who have waited longest first.
  if (due.size() > budget) {
    left_waiting_ = true;
    std::nth_element(due.begin(), due.begin() + static_cast<std::ptrdiff_t>(budget), due.end(),
                     [](const auto& a, const auto& b) { return a.LastAnswer < b.LastAnswer; });
    due.resize(budget);
  }
  std::vector<std::string> keys;
  keys.reserve(due.size());
  for (const TCandidate& c : due) keys.push_back(*c.Key);
  return keys;
}

void TOnlineUsers::Flusher() {
  const size_t budget = std::max<size_t>(1, static_cast<size_t>(options_.WakesPerSecond) *
                                                static_cast<size_t>(options_.Tick.count()) / 1000);
  std::unique_lock lock(mu_);
  while (!stop_cv_.wait_for(lock, options_.Tick, [this] { return stopping_; })) {
    const std::vector<std::string> keys = DuePolls(steady::now(), budget);
    if (keys.empty()) continue;
    lock.unlock();
    for (const std::string& key : keys) polls_->Wake(key);
    lock.lock();
  }
}

}  // namespace talvenor::store
