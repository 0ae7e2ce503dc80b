#pragma once
// Who gets which table after a change: the online users a table may go to, and the pushes
// of tables built for one recipient or stored once for many.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/push_queue.h"
#include "server/store/push_records.h"
#include "server/store/user_cache.h"

namespace talvenor::store {

class TEngine;

// The users who are online now, in UID order.
std::vector<TUserCacheRecord> OnlineUsers(const TEngine& engine);

inline bool HasAdminRight(const TUserCacheRecord& u) {
  return u.RoleAdminUsers || u.RoleAdminBases;
}

// Pushes "1C" with the user's own IBs, built for that user.
void PushOwnBases(TEngine& engine, const TUserCacheRecord& user);

// A table push for many recipients, built and stored once when the first of them needs it;
// every recipient's queue then refers to the same stored push.
class TTableShare {
 public:
  TTableShare(TEngine& engine, std::string_view table, std::function<TDataSet()> build);
  void PushTo(const TUserCacheRecord& user);

 private:
  TEngine& engine_;
  std::string_view table_;
  std::function<TDataSet()> build_;
  std::optional<TSharedPush> push_;
};

}  // namespace talvenor::store
