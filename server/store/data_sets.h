#pragma once
// The table copies that clients hold: each builder runs one query and returns the field
// definitions of its columns (from the schema) and its rows. The login result and every
// table push take their data sets from here.

#include <cstdint>
#include <string_view>

#include "common/value.h"

namespace soci {
class session;
}

namespace talvenor::store {

class TDBPool;
class TEngine;

// The user's assignments joined with their IBs, visible IBs only, ordered by PATH of the
// assignment, then CAPTION of the IB: the columns of USERS_BASES followed by those of BASES.
TDataSet BuildOwnBases(soci::session& s, int32_t uid);
// All users ordered by LOGIN; PASS is always empty.
TDataSet BuildUsers(soci::session& s);
// GROUPS_USERS ordered by CAPTION.
TDataSet BuildUserFolders(soci::session& s);
// BASES ordered by PID, then CAPTION.
TDataSet BuildBases(soci::session& s);
// GROUPS_BASES ordered by CAPTION.
TDataSet BuildBaseFolders(soci::session& s);
// USERS_BASES in the order the store made the rows (PKEY).
TDataSet BuildAssignments(soci::session& s);

// The same, each on a connection of its own from the pool.
TDataSet BuildOwnBases(TDBPool& pool, int32_t uid);
TDataSet BuildUsers(TDBPool& pool);
TDataSet BuildUserFolders(TDBPool& pool);
TDataSet BuildBases(TDBPool& pool);
TDataSet BuildBaseFolders(TDBPool& pool);
TDataSet BuildAssignments(TDBPool& pool);

// The messages between two users (both directions), or every message that `uid1` sent or
// received when `uid2` is absent; only those created from `start` to `end` (both included)
// unless `start` is NoDateRangeMark(). Ordered by UID: the columns of MESSAGES, then
// login_sender, caption_sender, login_to and caption_to. A message whose user no longer
// exists is kept with those four empty.
TDataSet BuildHistory(soci::session& s, int32_t uid1, const int32_t* uid2, TDateTime start,
                      TDateTime end);

// Makes the engine fill every login result with the data sets due to the user's rights:
// "1c" for ROLE_1C; "users" and "gusers" for ROLE_CHAT or either administration right;
// "bases", "gbases" and "usersbases" for either administration right.
void InstallLoginDataSets(TEngine& engine);

}  // namespace talvenor::store
