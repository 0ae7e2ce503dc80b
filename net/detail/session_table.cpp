#include "net/detail/session_table.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "net/protocol.h"

namespace talvenor::net::detail {

namespace {

std::string NewSessionId() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1)
    throw std::runtime_error("no random bytes for a session id");
  static const char* hex = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char c : raw) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  return id;
}

}  // namespace

TSessionTable::TEntry* TSessionTable::Find(const TSession& s) {
  const auto it = entries_.find(s.Id());
  return it == entries_.end() || it->second.Session.get() != &s ? nullptr : &it->second;
}

TSessionRef TSessionTable::Open(const std::string& id, size_t max_sessions,
                                std::chrono::milliseconds lifetime, unsigned& status) {
  // Made before the lock: the random source may take its time.
  std::string fresh = id.empty() ? NewSessionId() : std::string();
  std::lock_guard lock(mu_);
  const auto now = TClock::now();
  if (id.empty()) {
    if (entries_.size() >= max_sessions) {
      status = 503;
      return nullptr;
    }
    TEntry e;
    e.Session = std::make_shared<TSession>(std::move(fresh));
    e.Lifetime = lifetime;
    e.Expires = now + e.Lifetime;
    e.Busy = 1;
    TSessionRef s = e.Session;
    entries_.emplace(s->Id(), std::move(e));
    return s;
  }
  const auto it = entries_.find(id);
  if (it == entries_.end()) {
    status = kStatusSessionLost;
    return nullptr;
  }
  ++it->second.Busy;
  it->second.Expires = now + it->second.Lifetime;
  return it->second.Session;
}

void TSessionTable::EndCall(TSession& s) {
  std::lock_guard lock(mu_);
  if (TEntry* e = Find(s)) {
    --e->Busy;
    e->Expires = TClock::now() + e->Lifetime;
  }
}

void TSessionTable::SetLifetime(TSession& s, std::chrono::milliseconds lifetime) {
  std::lock_guard lock(mu_);
  if (TEntry* e = Find(s)) {
    e->Lifetime = lifetime;
    e->Expires = TClock::now() + lifetime;
  }
}

void TSessionTable::AddParked(TSession& s, const std::shared_ptr<TParkedCall>& p) {
  std::lock_guard lock(mu_);
  if (TEntry* e = Find(s)) {
    e->Parked.push_back(p);
    ++parked_;
  }
}

void TSessionTable::RemoveParked(TSession& s, const TParkedCall* p) {
  std::lock_guard lock(mu_);
  TEntry* e = Find(s);
  if (!e) return;
  const auto it =
      std::find_if(e->Parked.begin(), e->Parked.end(), [p](const auto& x) { return x.get() == p; });
  if (it == e->Parked.end()) return;
  e->Parked.erase(it);
  --parked_;
}

bool TSessionTable::Close(const TSessionRef& s, TParkedList& parked) {
  std::lock_guard lock(mu_);
  if (s->closed_.exchange(true)) return false;
  if (TEntry* e = Find(*s)) {
    parked_ -= e->Parked.size();
    parked = std::move(e->Parked);
    entries_.erase(s->Id());
  }
  return true;
}

std::vector<TSessionRef> TSessionTable::TakeExpired(TClock::time_point now) {
  std::vector<TSessionRef> out;
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    TEntry& e = it->second;
    if (e.Busy <= 0 && e.Expires <= now) {
      e.Session->closed_.store(true);
      out.push_back(std::move(e.Session));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<TSessionRef> TSessionTable::TakeAll(TParkedList& parked) {
  std::vector<TSessionRef> out;
  std::lock_guard lock(mu_);
  out.reserve(entries_.size());
  for (auto& [id, e] : entries_) {
    e.Session->closed_.store(true);
    out.push_back(std::move(e.Session));
    for (auto& p : e.Parked) parked.push_back(std::move(p));
  }
  entries_.clear();
  parked_ = 0;
  return out;
}

size_t TSessionTable::Count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

size_t TSessionTable::ParkedCount() const {
  std::lock_guard lock(mu_);
  return parked_;
}

}  // namespace talvenor::net::detail
