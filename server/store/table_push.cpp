#include "server/store/table_push.h"

#include <unordered_set>

#include "server/store/data_sets.h"
#include "server/store/engine.h"

namespace talvenor::store {

std::vector<TUserCacheRecord> OnlineUsers(const TEngine& engine) {
  const std::vector<std::string> keys = engine.Online().Keys();
  const std::unordered_set<std::string> online(keys.begin(), keys.end());
  std::vector<TUserCacheRecord> out;
  for (TUserCacheRecord& u : engine.Users().All())
    if (online.contains(u.LoginUpper)) out.push_back(std::move(u));
  return out;
}

void PushOwnBases(TEngine& engine, const TUserCacheRecord& user) {
  engine.Pushes().Push(user.Login,
                       TablePush(kPushOwnBases, BuildOwnBases(engine.Pool(), user.UID)));
}

TTableShare::TTableShare(TEngine& engine, TSharedTable table) : engine_(engine), table_(table) {}

void TTableShare::PushTo(const TUserCacheRecord& user) {
  if (!push_) {
    const std::string_view name = SharedTableName(table_);
    std::string data;
    for (const net::TEncodedPartRef& p : engine_.Tables().Get(table_)) data += p->Plain();
    push_ = engine_.Pushes().ShareEncoded(name, EncodedTablePush(name, data));
  }
  engine_.Pushes().PushShared(user.Login, *push_);
}

}  // namespace talvenor::store
