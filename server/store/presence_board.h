#pragma once
// Who is online and with which status, as the other users' clients must learn it. Presence
// is not durable: it lives in memory only and starts empty with every engine (after a restart
// nobody is online, and a client resets its list of active users at each sign-in).
//
// Every change gets the next number of one sequence, and each login keeps only its latest
// state. A recipient who has seen everything up to number N catches up with one record set
// per login changed since N, however often that login changed: the latest state wins. So
// what is pending for a recipient never grows beyond the number of logins, and a storm of
// sign-ins costs memory per user, not per pair of users. Each state's records are encoded
// once, when it changes, and shared by every answer that carries them: a newcomer's first
// answer names everyone online, so a storm of sign-ins would otherwise build and encode
// about N² records.
//
// Not thread-safe: TOnlineUsers uses it under its lock.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <vector>

#include "server/store/push_records.h"

namespace talvenor::store {

class TPresenceBoard {
 public:
  // Each returns the number of the change. `key` is the upper-cased login, `login` the one
  // the records name.
  uint64_t CameOnline(const std::string& key, std::string_view login);
  uint64_t WentOffline(const std::string& key, std::string_view login);
  // A status of a login that is not online is no news to anyone: 0, nothing recorded.
  uint64_t StatusChanged(const std::string& key, int32_t status);

  uint64_t LastSeq() const { return seq_; }

  // Appends to `out` what a recipient who has seen everything up to `after` needs, in the
  // order the logins last changed, leaving out the recipient's own login `self`. Per login:
  // "online" (if it came online after `after`) followed by its status (if it set one since),
  // or "offline". A newcomer (`after` 0) knows nobody, so it is told only who is online.
  void CatchUp(uint64_t after, std::string_view self, std::vector<TEncodedRecord>& out) const;
  // Whether CatchUp would append anything.
  bool HasNews(uint64_t after, std::string_view self) const;

 private:
  struct TState {
    std::string Key;
    std::string Login;
    bool Online = false;
    uint64_t OnlineSeq = 0;         // when it last came online
    std::optional<int32_t> Status;  // set since it came online
    uint64_t Seq = 0;               // its latest change
    // "online" or "offline" as the state is now, and the status record if Status is set.
    TEncodedRecord Presence, StatusRecord;
  };
  TState& StateOf(const std::string& key);
  uint64_t Touch(TState& s);
  bool Relevant(const TState& s, uint64_t after) const { return s.Online || after > 0; }

  uint64_t seq_ = 0;
  std::unordered_map<std::string, TState> states_;
  // Each login once, at its latest change (states never move: the map's nodes stay put).
  std::map<uint64_t, const TState*> by_seq_;
};

}  // namespace talvenor::store
