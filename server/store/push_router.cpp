#include "server/store/push_router.h"

#include "common/codec.h"
#include "server/store/online_users.h"
#include "server/store/user_list.h"

namespace talvenor::store {

TPushRouter::TPushRouter(std::filesystem::path data_folder, TUserList& users, TOnlineUsers& online,
                         TStoreLog log)
    : users_(users), online_(online), log_(log), queue_(std::move(data_folder), log) {}

int32_t TPushRouter::Recipient(std::string_view login) {
  const int32_t uid = users_.UIDOf(login);
  // Nothing would ever read it: the queue of an unknown login is never delivered.
  if (uid < 0 && log_)
    log_("Сообщение для неизвестного пользователя \"" + std::string(login) + "\" не сохранено");
  return uid;
}

void TPushRouter::PushEncoded(std::string_view login, std::string_view encoded) {
  const int32_t uid = Recipient(login);
  if (uid < 0) return;
  queue_.AppendEncoded(uid, encoded);  // logs its own failure
  online_.Wake(login);
}

void TPushRouter::Push(std::string_view login, const TValue& record) {
  PushEncoded(login, Encode(record));
}

void TPushRouter::PushToUID(int32_t uid, const TValue& record) {
  const std::optional<TUserCacheRecord> u = users_.FindByUID(uid);
  if (!u) {
    if (log_)
      log_("Сообщение для неизвестного пользователя " + std::to_string(uid) + " не сохранено");
    return;
  }
  PushEncoded(u->Login, Encode(record));
}

TSharedPush TPushRouter::Share(std::string_view key, const TValue& record) {
  return queue_.StoreShared(key, Encode(record));
}

TSharedPush TPushRouter::ShareEncoded(std::string_view key, std::string encoded) {
  return queue_.StoreShared(key, std::move(encoded));
}

void TPushRouter::ForgetShared(std::string_view login) {
  if (const int32_t uid = users_.UIDOf(login); uid >= 0) queue_.DropShared(uid);
}

void TPushRouter::PushShared(std::string_view login, const TSharedPush& push) {
  const int32_t uid = Recipient(login);
  if (uid < 0) return;
  queue_.AppendShared(uid, push);
  online_.Wake(login);
}

std::optional<TEncodedBatch> TPushRouter::TakePendingEncoded(std::string_view login,
                                                             TDateTime check,
                                                             bool presence_only_if_due) {
  const int32_t uid = users_.UIDOf(login);
  if (uid < 0) return std::nullopt;
  std::optional<TEncodedBatch> batch = queue_.TakeEncoded(uid, check);
  // Presence rides along with any durable batch.
  TPresenceNews news = online_.PendingPresence(login, check, presence_only_if_due && !batch);
  if (!batch && news.Records.empty()) return std::nullopt;
  if (!batch) batch = TEncodedBatch{{}, queue_.NewStamp(uid, check)};
  batch->Records.insert(batch->Records.end(), std::make_move_iterator(news.Records.begin()),
                        std::make_move_iterator(news.Records.end()));
  if (news.Online) online_.PresenceSent(login, news.Generation, batch->Check, news.Seq);
  return batch;
}

std::optional<TPendingBatch> TPushRouter::TakePending(std::string_view login, TDateTime check,
                                                      bool presence_only_if_due) {
  std::optional<TEncodedBatch> encoded = TakePendingEncoded(login, check, presence_only_if_due);
  if (!encoded) return std::nullopt;
  TPendingBatch out;
  out.Check = encoded->Check;
  out.Records.reserve(encoded->Records.size());
  for (const TEncodedRecord& r : encoded->Records) out.Records.push_back(Decode(r->Plain()));
  return out;
}

}  // namespace talvenor::store
