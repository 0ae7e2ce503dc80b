#include "server/store/presence_board.h"

#include "server/store/push_records.h"

namespace talvenor::store {

TPresenceBoard::TState& TPresenceBoard::StateOf(const std::string& key) {
  TState& s = states_[key];
  if (s.Key.empty()) s.Key = key;
  return s;
}

uint64_t TPresenceBoard::Touch(TState& s) {
  if (s.Seq != 0) by_seq_.erase(s.Seq);
  s.Seq = ++seq_;
  by_seq_.emplace(s.Seq, &s);
  return s.Seq;
}

uint64_t TPresenceBoard::CameOnline(const std::string& key, std::string_view login) {
  TState& s = StateOf(key);
  s.Login = login;
  s.Online = true;
  s.Status.reset();
  s.Presence = EncodeRecord(OnlinePush(login));
  s.StatusRecord.reset();
  const uint64_t seq = Touch(s);
  s.OnlineSeq = seq;
  return seq;
}

uint64_t TPresenceBoard::WentOffline(const std::string& key, std::string_view login) {
  TState& s = StateOf(key);
  s.Login = login;
  s.Online = false;
  s.Status.reset();
  s.Presence = EncodeRecord(OfflinePush(login));
  s.StatusRecord.reset();
  return Touch(s);
}

uint64_t TPresenceBoard::StatusChanged(const std::string& key, int32_t status) {
  const auto it = states_.find(key);
  if (it == states_.end() || !it->second.Online) return 0;
  it->second.Status = status;
  it->second.StatusRecord = EncodeRecord(StatusPush(status, it->second.Login));
  return Touch(it->second);
}

void TPresenceBoard::CatchUp(uint64_t after, std::string_view self,
                             std::vector<TEncodedRecord>& out) const {
  for (auto it = by_seq_.upper_bound(after); it != by_seq_.end(); ++it) {
    const TState& s = *it->second;
    if (s.Key == self || !Relevant(s, after)) continue;
    if (!s.Online || s.OnlineSeq > after) out.push_back(s.Presence);
    if (s.Online && s.StatusRecord) out.push_back(s.StatusRecord);
  }
}

bool TPresenceBoard::HasNews(uint64_t after, std::string_view self) const {
  for (auto it = by_seq_.upper_bound(after); it != by_seq_.end(); ++it)
    if (it->second->Key != self && Relevant(*it->second, after)) return true;
  return false;
}

}  // namespace talvenor::store
