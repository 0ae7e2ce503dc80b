#pragma once
// One user as the user dialog edits it, and the rules of saving it: which logins are
// allowed and free, the passwords, the row written, and the assignment record that replaces
// the user's whole IB list on the server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/admin/core/edit_error.h"
#include "common/datetime.h"
#include "common/domain.h"
#include "common/value.h"

namespace talvenor::client::admin {

struct TUserEdit {
  std::string Login, Caption, Phone, Email;
  std::optional<TDateTime> Born;
  std::string Pass1, Pass2;
  bool Role1C = false, RoleChat = false, RoleAdminUsers = false, RoleAdminBases = false;
  bool Showing = false;
};

// The user `uid` of `users` (the password boxes stay empty: the server never sends stored
// passwords), or the defaults of a new user when there is no such row.
TUserEdit LoadUserEdit(const TDataSet& users, int32_t uid);

// Latin letters, digits, space, "-", "." and "_"; of the rest of ASCII nothing, above it
// everything (Cyrillic and accented letters alike).
bool LoginAllowed(std::string_view login);

// Why `edit` of the user `uid` (-1: a new one) may not be saved; nothing when it may. Another
// user's login in any letter case is taken.
std::optional<TEditError> CheckUserEdit(const TDataSet& users, int32_t uid, const TUserEdit& edit);

// A user who would be saved without any password (a new one with an empty first box): the
// dialog asks before it saves one.
bool PasswordLeftEmpty(int32_t uid, const TUserEdit& edit);

// Writes `edit` into the row of `uid`, or appends a new row in `folder` with a placeholder
// UID. An existing user's password changes only when the first box holds one. Returns the
// row's UID (the placeholder of a new one).
int32_t SaveUserEdit(TDataSet& users, int32_t uid, int32_t folder, const TUserEdit& edit);

// The folder path of an assignment: each folder name below the root followed by "\".
std::string AssignmentPath(const std::vector<std::string>& folders);

// The record of "SetBases": sub-records "0", "1", ... of the IBs in `bases` (in tree order,
// folders left out) for the user `user_uid`, and "count".
TRecord SetBasesRecord(int32_t user_uid, const std::vector<TUserBase1C>& bases);

}  // namespace talvenor::client::admin
