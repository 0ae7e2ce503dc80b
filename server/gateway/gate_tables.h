#pragma once
// The gateway's tables: who is logged in (with how many sessions), who announced itself as a
// host or a control, who is a member of whose groups, and one delivery queue per recipient
// with the flow-control counts of its senders. Not thread-safe: every member runs under the
// gateway lock. Nothing here waits. Held calls are woken here, under the lock, where the
// reason is known: a wake only posts to the call's strand, and one that finds no call
// must be kept for the next before the lock lets anyone look. The user events to raise are
// collected in a TAfterUnlock for the caller to act on once the lock is released.
//
// Users are keyed by their upper-cased name; each keeps the name it logged in with, which is
// the name its partners see.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/value.h"
#include "net/waiting_calls.h"
#include "server/gateway/gate_user_access.h"
#include "server/gateway/gateway_hooks.h"
#include "server/gateway/remote_sessions.h"

namespace talvenor::gateway {

struct TAfterUnlock {
  std::vector<std::string> LoggedIn;
  std::vector<std::string> LoggedOut;
  std::vector<TRemoteSession> Sessions;  // began or ended, in order
};

// The items one sender queued for one recipient since the recipient's last "Get".
struct TSenderItems {
  std::string Sender;  // the name the recipient sees
  std::string SenderKey;
  std::string SenderID;  // the sender's login, so a later login of the same user is not
                         // credited with what an earlier one queued
  TArray Items;
  size_t Bytes = 0;      // what the items cost the recipient's queue
  bool AllAdmin = true;  // every item was queued while the sender held the right
};

struct TUserState {
  std::string Key;
  std::string Name;
  std::string ID;
  int Count = 0;
  TValue Info;  // a record, or null
  std::vector<TSenderItems> Queue;
  size_t QueueBytes = 0;
  int64_t Outstanding = 0;
  size_t OutstandingBytes = 0;  // what this sender's items still cost other users' queues
  bool Waiting = false;
  int LastPutTick = INT_MIN;
  int LastGetTick = INT_MIN;
  bool HasLastAnswer = false;
  TValue LastAnswer;
};

class TGateTables {
 public:
  // `max_queue_bytes`: the data one recipient may have waiting; `flow_window_bytes`: how far
  // a sender may run ahead of its recipients before its "Put" is held (see SenderMayGoOn).
  TGateTables(const TGatewayHooks& hooks, TPortalUserAccess& store, size_t max_queue_bytes,
              size_t flow_window_bytes);

  TUserState* Find(std::string_view user);
  // The user's state when `id` is still its login; null otherwise.
  TUserState* Current(std::string_view user, std::string_view id);
  size_t ActiveUserCount() const { return users_.size(); }

  // Steps 4 to 6 of a login whose checks passed: a login under another id is ended first;
  // one more session is counted unless `counted` (the session already counts for this login).
  // True when this was the user's first session.
  bool Login(const std::string& user, const std::string& id, const TValue& info, bool counted,
             const std::string& peer, TAfterUnlock& after);
  // A session of the login `id` ended: one session less, or the final logout with the last.
  // True when it was the final logout.
  bool EndSession(const std::string& user, const std::string& id, const std::string& peer,
                  TAfterUnlock& after);
  // Ends the login with all its groups, announcements, queue and held calls.
  void FinalLogout(const std::string& user, const std::string& peer, TAfterUnlock& after);

  void HostOn(TUserState& u, TAfterUnlock& after);
  void HostOff(TUserState& u, TAfterUnlock& after);
  void ControlOn(TUserState& u, TAfterUnlock& after);
  void ControlOff(TUserState& u);

  // Whether a "Put" of `sender` is answered at once: nothing of its data waits in a queue,
  // or what waits fits in the flow window. Otherwise it is held until its recipients have
  // fetched enough (or everything, with a window of 0).
  bool SenderMayGoOn(const TUserState& sender) const;

  // The rows of a "Put", in order; a row that is refused throws and ends the work there.
  void PutRows(TUserState& sender, const TDataSet& rows, const std::string& peer,
               TAfterUnlock& after);

  // Step 2 of a "Get": the answer, or false when there is none.
  bool TakeAnswer(TUserState& u, int x, TValue& answer, TAfterUnlock& after);

  // The held "Get" and "Put" calls, by user key: one of each per user (an earlier one is
  // woken to answer), and a wake that finds none is kept for the next.
  net::TWaitingCalls& HeldGets() { return held_gets_; }
  net::TWaitingCalls& HeldPuts() { return held_puts_; }

  // Whether `member` is in the group `group` of `owner` now (names in any letter case).
  bool InGroup(std::string_view owner, std::string_view member, std::string_view group) const;

  // One line of the event log: `user`, " [", `peer`, "]: " and `text`.
  void Log(std::string_view user, std::string_view peer, std::string_view text) const;
  void Log(std::string_view text) const;

 private:
  struct TGroup {
    std::string Name;                  // as the owner named it
    std::vector<std::string> Members;  // keys, in the order they were added
  };
  struct TMembership {
    std::string Group;  // as the owner named it
    std::string Owner;  // key
  };

  bool IsAdmin(const std::string& user) const;
  // Queues `item` from `sender` to `recipient`; dropped when the recipient is not logged in.
  void Queue(const std::string& recipient_key, TUserState& sender, TValue item, bool data,
             bool sender_admin, TAfterUnlock& after);
  void Credit(const TSenderItems& from, TAfterUnlock& after);

  TValue HostNotice(const TUserState& host) const;
  std::vector<std::string> ControlsOf(const std::string& host_key);
  bool HostVisibleTo(const TRecord& host_params, const std::string& control_name) const;

  TGroup* FindGroup(const std::string& owner_key, std::string_view group);
  bool AddMember(TUserState& owner, const std::string& group, const std::string& member,
                 const std::string& peer, TAfterUnlock& after);
  // Removes the membership from both tables (a session it ended goes to `after`); false
  // when there was none.
  bool Unlink(const std::string& owner_key, std::string_view group, const std::string& member_key,
              TAfterUnlock& after);
  // A membership ended: the session of its kind ends unless another group keeps it.
  void MemberLeft(const std::string& owner_key, const std::string& member_key,
                  std::string_view group, TAfterUnlock& after);
  void RemoveMember(TUserState& owner, const std::string& group, const std::string& member_key,
                    const std::string& peer, TAfterUnlock& after);
  void Disband(TUserState& owner, const std::string& group, const std::string& peer,
               TAfterUnlock& after);
  TValue OffNotice(const std::string& group, const std::string& user) const;
  TValue OnNotice(const std::string& group, const TUserState& user) const;

  void SendData(TUserState& sender, const TValue& d, const TDataSet& rows, size_t row,
                bool sender_admin, TAfterUnlock& after);

  const TGatewayHooks& hooks_;
  TPortalUserAccess& store_;
  const size_t max_queue_bytes_;
  const size_t flow_window_bytes_;
  net::TWaitingCalls held_gets_{{.KeepMissedWake = true, .WakeReplaced = true}};
  net::TWaitingCalls held_puts_{{.KeepMissedWake = true, .WakeReplaced = true}};
  std::unordered_map<std::string, TUserState> users_;                 // the logins table and more
  std::unordered_map<std::string, TRecord> hosts_, controls_;         // copies of stored records
  std::unordered_map<std::string, std::vector<TGroup>> owned_;        // by owner key
  std::unordered_map<std::string, std::vector<TMembership>> joined_;  // by member key
  TRemoteSessions sessions_;
};

}  // namespace talvenor::gateway
