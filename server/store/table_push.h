#pragma once
// Who gets which table after a change: the push record of a changed table and the online
// users it may go to.

#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/user_cache.h"

namespace talvenor::store {

class TEngine;

// Names of the tables in push 5; "1C" is the recipient's own IBs.
inline constexpr const char* kPushOwnBases = "1C";

// {CMD 5, table, data}.
TValue TablePush(std::string_view table, TDataSet data);

// The users who are online now, in UID order.
std::vector<TUserCacheRecord> OnlineUsers(const TEngine& engine);

inline bool HasAdminRight(const TUserCacheRecord& u) {
  return u.RoleAdminUsers || u.RoleAdminBases;
}

// Pushes "1C" with the user's own IBs, built for that user.
void PushOwnBases(TEngine& engine, const TUserCacheRecord& user);

}  // namespace talvenor::store
