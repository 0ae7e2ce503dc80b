#pragma once
// The signed-in user's copies of the server's tables, as the server sent them (every
// column it sent is kept). Two re-entrant locks: the users lock guards the users and user
// folders, the bases lock the other four. Readers and editors take the table's lock for as
// long as they look at rows; a reload replaces a table under its lock, so a reader never
// sees half of one. A lock is re-entrant, so a screen refill triggered while its thread holds
// a lock does not block.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor::client {

enum class TTableId {
  UsersTable,       // "users" / "USERS"
  GUsersTable,      // "gusers" / "GROUPS_USERS"
  BasesTable,       // "bases" / "BASES"
  GBasesTable,      // "gbases" / "GROUPS_BASES"
  UsersBasesTable,  // "usersbases" / "USERS_BASES"
  Bases1CTable,     // "1c" / "1C": the IBs this user may start
};
inline constexpr TTableId kAllTables[] = {TTableId::UsersTable,      TTableId::GUsersTable,
                                          TTableId::BasesTable,      TTableId::GBasesTable,
                                          TTableId::UsersBasesTable, TTableId::Bases1CTable};

// The name in table pushes and "ChangeTable" (upper case), and in the sign-in reply.
const char* PushName(TTableId t);
const char* ReplyName(TTableId t);
// The table a push names, compared upper-cased; nothing for any other name.
std::optional<TTableId> TableByPushName(std::string_view name);
// The four tables whose local edits are sent back as "ChangeTable".
bool IsTracked(TTableId t);

class TClientTables {
 public:
  using TLock = std::unique_lock<std::recursive_mutex>;

  TLock LockUsers() const { return TLock(users_mu_); }
  TLock LockBases() const { return TLock(bases_mu_); }
  TLock LockFor(TTableId t) const { return IsUsersTable(t) ? LockUsers() : LockBases(); }

  // The table itself; hold its lock while using it. Edits of a tracked table are logged.
  TDataSet& Table(TTableId t) { return Slot(t).Data; }
  const TDataSet& Table(TTableId t) const { return Slot(t).Data; }
  // False until the table first came from the server.
  bool IsOpen(TTableId t) const;

  // Takes over `data` under the table's lock, with change tracking on for tracked tables.
  void Replace(TTableId t, TDataSet data);
  // Empties every table (they are closed again).
  void Clear();

  // Under the table's lock: the logged edits as a change set, the log then emptied.
  // Nothing when there were none.
  std::optional<TDataSet> TakeChanges(TTableId t);

  // The login of the user `uid` (under the users lock); empty when there is no such user.
  std::string UserLogin(int32_t uid) const;
  // The first row whose `column` equals `value` (texts compared exactly); the caller holds
  // the lock.
  std::optional<size_t> Locate(TTableId t, std::string_view column, const TValue& value) const;

 private:
  struct TSlot {
    TDataSet Data;
    bool Open = false;
  };
  static bool IsUsersTable(TTableId t) {
    return t == TTableId::UsersTable || t == TTableId::GUsersTable;
  }
  TSlot& Slot(TTableId t) { return slots_[static_cast<size_t>(t)]; }
  const TSlot& Slot(TTableId t) const { return slots_[static_cast<size_t>(t)]; }

  mutable std::recursive_mutex users_mu_;
  mutable std::recursive_mutex bases_mu_;
  TSlot slots_[6];
};

}  // namespace talvenor::client
