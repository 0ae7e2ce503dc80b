#include "server/store/table_push.h"

#include "server/store/data_sets.h"
#include "server/store/engine.h"

namespace talvenor::store {

TValue TablePush(std::string_view table, TDataSet data) {
  // Appended rather than listed: a braced list would copy the whole table.
  TRecord r;
  r.Reserve(3);
  r.Append("CMD", 5);
  r.Append("table", std::string(table));
  r.Append("data", std::move(data));
  return r;
}

std::vector<TUserCacheRecord> OnlineUsers(const TEngine& engine) {
  std::vector<TUserCacheRecord> out;
  for (TUserCacheRecord& u : engine.Users())
    if (engine.IsOnline(u.Login)) out.push_back(std::move(u));
  return out;
}

void PushOwnBases(TEngine& engine, const TUserCacheRecord& user) {
  engine.Push(user.Login, TablePush(kPushOwnBases, BuildOwnBases(engine.Pool(), user.UID)));
}

}  // namespace talvenor::store
