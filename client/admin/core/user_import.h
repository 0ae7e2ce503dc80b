#pragma once
// The rules of importing people of the company directory as users of one folder: the login
// (the common name, or the sAMAccountName people type at their Windows sign-in), each login
// once per run without regard to letter case, logins the user dialog or the server would
// refuse listed and left out, an existing user of that login updated and moved, a new one
// added with the usual rights and no password. Shared by the import window and talvenor-cli.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/admin/directory/directory_entry.h"
#include "common/value.h"

namespace talvenor::client::admin {

enum class TLoginSource { CommonName, SamAccountName };

// The word kept in ConfigHost.ini and given to talvenor-cli: "cn" or "sAMAccountName"
// (either letter case); anything else is the common name.
TLoginSource LoginSourceOf(std::string_view word);
const char* LoginSourceWord(TLoginSource source);

// The login `person` would get; empty when it has none.
std::string LoginOf(const directory::TDirectoryEntry& person, TLoginSource source);

struct TImportedUser {
  std::string Login;
  std::string Dn;
  std::string Reason;  // why it was left out (skipped ones only)
};

struct TUserImportSummary {
  std::vector<TImportedUser> Added, Updated, Unchanged, Skipped;
};

// Writes the people of `chosen` (in that order) into `users` as logged edits: new rows with
// placeholder UIDs in `folder`, changed full name, phone, e-mail and folder of existing ones.
// Passwords are never touched. Objects that are not people are skipped too.
TUserImportSummary ImportDirectoryUsers(TDataSet& users,
                                        const std::vector<directory::TDirectoryEntry>& chosen,
                                        int32_t folder, TLoginSource source);

// The closing summary for the administrator: counts, every skipped object and why, and what
// the new users' missing password means.
std::string ImportSummaryText(const TUserImportSummary& summary);

}  // namespace talvenor::client::admin
