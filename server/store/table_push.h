#pragma once
// Who gets which table after a change: the online users a table may go to, and the pushes
// of tables built for one recipient or stored once for many.

#include <optional>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/encoded_tables.h"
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

// A table push for many recipients, stored once when the first of them needs it, around the
// table as the engine keeps it encoded; every recipient's queue then refers to the same
// stored push.
class TTableShare {
 public:
  TTableShare(TEngine& engine, TSharedTable table);
  void PushTo(const TUserCacheRecord& user);

 private:
  TEngine& engine_;
  TSharedTable table_;
  std::optional<TSharedPush> push_;
};

}  // namespace talvenor::store
