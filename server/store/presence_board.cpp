#include "server/store/presence_board.h"

#include "server/store/push_records.h"

namespace talvenor::store {

uint64_t TPresenceBoard::Touch(const std::string& key, TState& s) {
  if (s.Seq != 0) by_seq_.erase(s.Seq);
  s.Seq = ++seq_;
  by_seq_.emplace(s.Seq, key);
  return s.Seq;
}

uint64_t TPresenceBoard::CameOnline(const std::string& key, std::string_view login) {
  TState& s = states_[key];
  s.Login = login;
  s.Online = true;
  s.Status.reset();
  const uint64_t seq = Touch(key, s);
  s.OnlineSeq = seq;
  return seq;
}

uint64_t TPresenceBoard::WentOffline(const std::string& key, std::string_view login) {
  TState& s = states_[key];
  s.Login = login;
  s.Online = false;
  s.Status.reset();
  return Touch(key, s);
}

uint64_t TPresenceBoard::StatusChanged(const std::string& key, int32_t status) {
  const auto it = states_.find(key);
  if (it == states_.end() || !it->second.Online) return 0;
  it->second.Status = status;
  return Touch(key, it->second);
}

void TPresenceBoard::CatchUp(uint64_t after, std::string_view self, TArray& out) const {
  for (auto it = by_seq_.upper_bound(after); it != by_seq_.end(); ++it) {
    if (it->second == self) continue;
    const TState& s = states_.at(it->second);
    if (!Relevant(s, after)) continue;
    if (!s.Online) {
      out.emplace_back(OfflinePush(s.Login));
      continue;
    }
    if (s.OnlineSeq > after) out.emplace_back(OnlinePush(s.Login));
    if (s.Status) out.emplace_back(StatusPush(*s.Status, s.Login));
  }
}

bool TPresenceBoard::HasNews(uint64_t after, std::string_view self) const {
  for (auto it = by_seq_.upper_bound(after); it != by_seq_.end(); ++it)
    if (it->second != self && Relevant(states_.at(it->second), after)) return true;
  return false;
}

}  // namespace talvenor::store
