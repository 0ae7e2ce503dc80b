#pragma once
// The users who are online: per login its first and second session, its waiting poll, and
// how far its client has caught up with presence. One lock guards all of it.
//
// A login is online exactly while it has an entry here: from its first sign-in (Register)
// until that first session ends (Logout) or a newer sign-in replaces it.
//
// Waiting polls. At most one "GetData" per login waits, parked by the remote-call layer under
// the upper-cased login in Polls(), which forgets it by itself when it ends; the engine only
// wakes by login. Every wake happens after the online lock is released.
//
// Presence ("online", "offline", status) is kept in memory only (TPresenceBoard) and handed
// out with the recipient's next poll answer, confirmed by the same "check" as the rest. It
// does not wake polls one by one: a flusher thread wakes the waiting polls of clients that
// have news, each at most once per MinInterval and all together at most WakesPerSecond,
// so that a storm of sign-ins does not turn into a storm of poll answers. A client whose poll
// is not woken gets its news with its next answer anyway (at the latest when the poll's wait
// is over).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/datetime.h"
#include "common/value.h"
#include "server/store/presence_board.h"
#include "server/store/push_records.h"

namespace talvenor::net {
class TWaitingCalls;
}

namespace talvenor::store {

struct TPresenceOptions {
  // A client gets presence news at most this often (a newcomer's first answer excepted).
  std::chrono::milliseconds MinInterval{1000};
  // Waiting polls woken for presence news, per second, over all clients.
  int WakesPerSecond = 1000;
  std::chrono::milliseconds Tick{100};  // how often the flusher looks
};

// What a poll answer carries of presence; see TOnlineUsers::PendingPresence.
struct TPresenceNews {
  bool Online = false;  // the login has an entry (else nothing below counts)
  std::vector<TEncodedRecord> Records;
  uint64_t Seq = 0;         // the records bring the client up to this change (0: not looked)
  uint64_t Generation = 0;  // of the entry, for PresenceSent
};

class TOnlineUsers {
 public:
  explicit TOnlineUsers(TPresenceOptions options = {});
  ~TOnlineUsers();  // stops the flusher
  TOnlineUsers(const TOnlineUsers&) = delete;
  TOnlineUsers& operator=(const TOnlineUsers&) = delete;

  // A first session: the login's entry is made anew with `session_id` (any second session
  // and confirmed presence of an earlier entry are forgotten, its waiting poll is woken so
  // that it finds its session gone), and the others learn that `login` came online.
  // `login` is the login as the store has it.
  void Register(int32_t uid, std::string_view login, std::string_view session_id);
  // A second session for a login that is online; false when it is not.
  bool SetSecond(std::string_view login, int32_t uid, std::string_view session_id);
  // Ends the login's sign-in when `session_id` is its first session (the others learn that
  // it went offline, its waiting poll is woken); any other id changes nothing. True when the
  // sign-in ended.
  bool Logout(std::string_view login, std::string_view session_id);

  // Ends the login's sign-in whatever its sessions (a deleted user, rights taken away): its
  // first and second session are remembered with `reason`, which their later calls get in
  // place of "Пользователь вышел"; the others learn that it went offline and its waiting
  // poll is woken. False when it was not online.
  bool EndLogin(std::string_view login, std::string_view reason);
  // Why the session was ended by EndLogin; empty for any other session.
  std::string EndedReason(std::string_view session_id) const;

  bool IsOnline(std::string_view login) const;
  // True when the login is online and `session_id` (never an empty one) is its first or
  // second session.
  bool SessionValid(std::string_view login, std::string_view session_id) const;
  // The upper-cased logins that are online.
  std::vector<std::string> Keys() const;
  size_t Count() const;

  // The waiting polls, by upper-cased login (a poll parks there itself).
  net::TWaitingCalls& Polls() { return *polls_; }
  // Wakes the login's waiting poll, if any.
  void Wake(std::string_view login);

  // The others learn the login's new status (if it is online).
  void SetStatus(std::string_view login, int32_t status);

  // First takes `check` as the client's confirmation of the answers it names, then returns
  // the presence records the client lacks. With `only_if_due`, a client that had an answer
  // less than MinInterval ago gets none yet (the flusher wakes its poll when due).
  TPresenceNews PendingPresence(std::string_view login, TDateTime check, bool only_if_due);
  // An answer went out with batch time `stamp`; once the client confirms that stamp, it has
  // seen presence up to `seq` (0: the answer brought no presence). Ignored when the entry
  // was replaced meanwhile.
  void PresenceSent(std::string_view login, uint64_t generation, TDateTime stamp, uint64_t seq);

 private:
  struct TEntry {
    std::string Login;  // as the store has it
    int32_t UID = -1;
    std::string Session, Session2;
    uint64_t Generation = 0;
    uint64_t Confirmed = 0;  // presence the client has confirmed (0: it knows nobody yet)
    std::deque<std::pair<TDateTime, uint64_t>> Sent;  // answers not yet confirmed
    std::chrono::steady_clock::time_point LastAnswer{};
  };
  TEntry* Find(const std::string& key);
  const TEntry* Find(const std::string& key) const;
  void Flusher();
  // The logins (upper-cased) whose waiting polls the flusher wakes now.
  std::vector<std::string> DuePolls(std::chrono::steady_clock::time_point now, size_t budget);

  const TPresenceOptions options_;
  const std::unique_ptr<net::TWaitingCalls> polls_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, TEntry> entries_;  // by upper-cased login
  // Sessions ended by EndLogin with their reason, the oldest forgotten first.
  std::unordered_map<std::string, std::string> ended_;
  std::deque<std::string> ended_order_;
  TPresenceBoard board_;
  uint64_t generations_ = 0;
  // The flusher looks again only when presence changed or clients were left waiting.
  uint64_t flushed_seq_ = 0;
  bool left_waiting_ = false;

  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace talvenor::store
