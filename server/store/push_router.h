#pragma once
// Routes pushes to their users' queues and hands a polling client its batch: the durable
// pushes from its queue files (chat, tables, history, commands) followed by the presence
// news it lacks (kept in memory by TOnlineUsers), under one batch time that the client's
// next "check" confirms for both.
//
// A push is queued whether or not the user is online; one for a login the user cache does
// not know, or one that cannot be written, is logged and dropped, and the caller goes on.
// Every push wakes the user's waiting poll, after the queue lock is released.
//
// Thread use: any method from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/value.h"
#include "server/store/push_queue.h"
#include "server/store/store_log.h"

namespace talvenor::store {

class TUserList;
class TOnlineUsers;

class TPushRouter {
 public:
  TPushRouter(std::filesystem::path data_folder, TUserList& users, TOnlineUsers& online,
              TStoreLog log);

  void Push(std::string_view login, const TValue& record);
  // The same with the record already encoded, for one record sent to many users.
  void PushEncoded(std::string_view login, std::string_view encoded);
  void PushToUID(int32_t uid, const TValue& record);

  // A record for many users stored once (a table); `key` names what a newer shared push of
  // the same key supersedes in a queue. Hand it out with PushShared while the handle lives.
  TSharedPush Share(std::string_view key, const TValue& record);
  TSharedPush ShareEncoded(std::string_view key, std::string encoded);
  void PushShared(std::string_view login, const TSharedPush& push);
  // The user signs in and gets every table in its login result: the tables queued for it
  // until now are not handed out any more, nor the notice of this sign-in meant for the
  // sessions it replaces.
  void ForgetShared(std::string_view login);

  // The user's next batch, taking `check` as the confirmation of the earlier ones; none
  // when there is nothing to hand out. With `presence_only_if_due`, presence news alone
  // makes no batch while the flusher would not yet wake the client for it.
  std::optional<TEncodedBatch> TakePendingEncoded(std::string_view login, TDateTime check,
                                                  bool presence_only_if_due = false);
  // The same, decoded.
  std::optional<TPendingBatch> TakePending(std::string_view login, TDateTime check,
                                           bool presence_only_if_due = false);

  // A deleted user's queue files go, so that nothing of them reaches a later user.
  void RemoveQueue(int32_t uid) { queue_.RemoveUser(uid); }

  const std::filesystem::path& DataFolder() const { return queue_.Folder(); }
  const TPushQueue& Queue() const { return queue_; }

 private:
  int32_t Recipient(std::string_view login);

  TUserList& users_;
  TOnlineUsers& online_;
  const TStoreLog log_;
  TPushQueue queue_;
};

}  // namespace talvenor::store
