#pragma once
// The user list of the user administration, as plain rows: which users a folder holds, how
// each is shown, and the search over logins and full names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"

namespace talvenor::client {
class TActiveUsers;
}

namespace talvenor::client::admin {

// Pictures of the main image list.
inline constexpr int32_t kImageUserOnline = 18;
inline constexpr int32_t kImageUserOffline = 3;

struct TUserListRow {
  int32_t UID = 0;
  std::string Login, Caption, Email, Phone, LastEnter;
  int32_t Image = kImageUserOffline;
};

// The picture of a login: online (any status but offline) or the administrator's own login.
int32_t UserImage(std::string_view login, int32_t status, std::string_view own_login);

// The users directly in `folder`, sorted by login without regard to case; the pictures from
// `active` (the chat's presence) and `own_login`.
std::vector<TUserListRow> UsersOfFolder(const TDataSet& users, int32_t folder,
                                        const TActiveUsers& active, std::string_view own_login);

struct TFoundUser {
  int32_t UID = 0;
  int32_t Folder = 0;
};

// The first user after row `after` (-1: from the start) whose login or full name holds
// `text`, without regard to letter case; nothing when no further user matches.
std::optional<TFoundUser> FindUser(const TDataSet& users, std::string_view text, int after,
                                   int* row = nullptr);

}  // namespace talvenor::client::admin
