#pragma once
// The users of one IB as the IB administration sees them: the list beside the IB list, and
// who a message to the users of the IB goes to.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/admin/core/user_list.h"
#include "common/value.h"

namespace talvenor::client::admin {

// The users that `users_bases` assigns the IB `base`, each once however many assignments
// it has, sorted by login without regard to case; pictures as in the user list.
std::vector<TUserListRow> UsersOfBase(const TDataSet& users, const TDataSet& users_bases,
                                      int32_t base, const TActiveUsers& active,
                                      std::string_view own_login);

// The logins a message to the users of `base` goes to, in the users table's order: every
// assigned user but the administrator (`own_login`), once each; with `only_active` only
// those whose presence is not offline.
std::vector<std::string> BaseRecipients(const TDataSet& users, const TDataSet& users_bases,
                                        int32_t base, const TActiveUsers& active,
                                        std::string_view own_login, bool only_active);

// What the administrator is told after sending to `sent` users.
std::string MessageReport(size_t sent);

}  // namespace talvenor::client::admin
