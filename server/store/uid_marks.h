#pragma once
// Numbers of new users, user folders, IBs and IB folders, given by the server. Each table
// has a high-water mark in UID_MARKS: every number ever given or accepted lies at or below
// it, so a number never comes back after its row was deleted (a new user must not inherit a
// deleted one's history and queue). Folder numbers start at 2. Internal to the store
// library; every function runs inside the caller's TWriteTransaction.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/value.h"
#include "server/store/schema.h"

namespace soci {
class session;
}

namespace talvenor::store {

// Makes UID_MARKS in a store made before it existed.
void EnsureUidMarks(soci::session& s);

// The next free number of `table` (USERS, GROUPS_USERS, BASES or GROUPS_BASES), written as
// its new mark.
int32_t GiveNextUid(soci::session& s, const TTableDef& table);

// What a change set's inserts were given.
struct TGivenUids {
  // Per change: the UID its insert writes (given or accepted); none for other changes.
  std::vector<std::optional<int32_t>> ForChange;
  // Placeholder (negative UID of an insert) -> the number given for it.
  std::unordered_map<int32_t, int32_t> Placeholders;
  // {from, uid} per given number, in the order of the inserts; empty when none was given.
  TArray Answer;

  // A UID (or a folder table's PID) as written: placeholders replaced.
  int32_t Resolve(int32_t v) const;
};

// Gives numbers to the inserts of `changes` whose UID is missing, zero or negative, and
// checks every positive one: it is taken only above the mark, and raises it. A folder
// table's PID may name a placeholder of an earlier insert of the same set; USERS and BASES
// have no placeholders for their PID. Throws TEngineError for a number that was given
// before, a placeholder used twice or not yet given.
TGivenUids GiveUids(soci::session& s, const TTableDef& table, const TDataSet& changes);

}  // namespace talvenor::store
