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

std::string_view PeerHost(std::string_view peer) {
  const auto colon = peer.rfind(':');
  return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

TSessionTable::TEntry* TSessionTable::Find(const TSession& s) {
  const auto it = entries_.find(s.Id());
  return it == entries_.end() || it->second.Session.get() != &s ? nullptr : &it->second;
}

const TSessionTable::TEntry* TSessionTable::Find(const TSession& s) const {
  const auto it = entries_.find(s.Id());
  return it == entries_.end() || it->second.Session.get() != &s ? nullptr : &it->second;
}

void TSessionTable::JoinNew(TEntry& e) {
  const std::string& id = e.Session->Id();
  e.NewPos = new_.insert(new_.end(), id);
  TIds& mine = new_by_address_[e.Address];
  e.AddressPos = mine.insert(mine.end(), id);
}

void TSessionTable::LeaveNew(TEntry& e) {
  new_.erase(e.NewPos);
  const auto it = new_by_address_.find(e.Address);
  it->second.erase(e.AddressPos);
  if (it->second.empty()) new_by_address_.erase(it);
}

TSessionRef TSessionTable::Erase(TEntries::iterator it) {
  TEntry& e = it->second;
  if (!e.SignedIn) LeaveNew(e);
  parked_ -= e.Parked.size();
  TSessionRef s = std::move(e.Session);
  s->closed_.store(true);
  entries_.erase(it);
  return s;
}

bool TSessionTable::PushOutOldest(const TIds& ids, std::vector<TSessionRef>& pushed_out) {
  for (const std::string& id : ids) {
    const auto it = entries_.find(id);
    if (it->second.Busy > 0) continue;
    // `ids` may go with the erase: nothing of it is touched after.
    pushed_out.push_back(Erase(it));
    return true;
  }
  return false;
}

TSessionRef TSessionTable::Open(const std::string& id, std::string_view address,
                                const TSessionRules& rules, unsigned& status,
                                std::vector<TSessionRef>& pushed_out) {
  // Made before the lock: the random source may take its time.
  std::string fresh = id.empty() ? NewSessionId() : std::string();
  std::lock_guard lock(mu_);
  const auto now = TClock::now();
  if (id.empty()) {
    const std::string host(address);
    // A newcomer pushes out its own address's oldest idle one first; when all of them have
    // a call running they are bounded by the address's connections, and it is let in.
    if (const auto mine = new_by_address_.find(host);
        mine != new_by_address_.end() && mine->second.size() >= rules.MaxNewPerAddress)
      PushOutOldest(mine->second, pushed_out);
    if (entries_.size() >= rules.MaxSessions && !PushOutOldest(new_, pushed_out)) {
      status = 503;
      return nullptr;
    }
    TEntry e;
    e.Session = std::make_shared<TSession>(std::move(fresh));
    e.Lifetime = std::min(rules.NewLifetime, rules.Lifetime);
    e.Expires = now + e.Lifetime;
    e.Busy = 1;
    e.Address = host;
    TSessionRef s = e.Session;
    JoinNew(entries_.emplace(s->Id(), std::move(e)).first->second);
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

void TSessionTable::SetSignedIn(TSession& s, bool signed_in, const TSessionRules& rules) {
  std::lock_guard lock(mu_);
  TEntry* e = Find(s);
  if (!e || e->SignedIn == signed_in) return;
  e->SignedIn = signed_in;
  if (signed_in) {
    LeaveNew(*e);
    e->Lifetime = rules.Lifetime;
  } else {
    JoinNew(*e);
    e->Lifetime = std::min(rules.NewLifetime, rules.Lifetime);
  }
  e->Expires = TClock::now() + e->Lifetime;
}

bool TSessionTable::SignedIn(const TSession& s) const {
  std::lock_guard lock(mu_);
  const TEntry* e = Find(s);
  return e && e->SignedIn;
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
  const auto it = entries_.find(s->Id());
  if (it != entries_.end() && it->second.Session == s) {
    parked = std::move(it->second.Parked);
    it->second.Parked.clear();
    parked_ -= parked.size();
    Erase(it);
  }
  return true;
}

std::vector<TSessionRef> TSessionTable::TakeExpired(TClock::time_point now) {
  std::vector<TSessionRef> out;
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (it->second.Busy <= 0 && it->second.Expires <= now) out.push_back(Erase(it));
    it = next;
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
  new_.clear();
  new_by_address_.clear();
  parked_ = 0;
  return out;
}

size_t TSessionTable::Count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

size_t TSessionTable::NewCount() const {
  std::lock_guard lock(mu_);
  return new_.size();
}

size_t TSessionTable::ParkedCount() const {
  std::lock_guard lock(mu_);
  return parked_;
}

}  // namespace talvenor::net::detail
