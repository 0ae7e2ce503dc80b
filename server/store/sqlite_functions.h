#pragma once
// SQL functions that the SQLite connections of this server get in addition to SQLite's own.
// Internal to the store library.

namespace talvenor::store {

// Replaces SQLite's upper(), which folds only ASCII letters, by the rule the programs use
// for logins (ASCII and Cyrillic), so that UPPER(LOGIN) = UPPER(:login) finds "Иванов" as
// "иванов" in SQLite as it does in MS SQL. `db` is the connection's sqlite3 handle.
void RegisterSqliteFunctions(void* db);

}  // namespace talvenor::store
