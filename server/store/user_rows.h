#pragma once
// Rows of USERS as the engine reads them: the cached columns, and for a sign-in also the
// stored password.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/user_cache.h"

namespace soci {
class session;
}

namespace talvenor::store {

// A user row as read for a sign-in: the cached columns and the stored password.
struct TStoredUser {
  TUserCacheRecord User;
  std::string Pass;
};

// The row whose LOGIN equals `login` when both are upper-cased by the store (the SQLite
// connections fold Cyrillic too); the lowest UID when there are several.
std::optional<TStoredUser> FindStoredUser(soci::session& s, std::string_view login);

// Every user, in UID order.
std::vector<TUserCacheRecord> ReadUsers(soci::session& s);

}  // namespace talvenor::store
