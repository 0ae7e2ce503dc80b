#pragma once
// Opening one store connection. Internal to the store library.

#include <memory>
#include <string>
#include <string_view>

#include "server/store/db_settings.h"

namespace soci {
class session;
}

namespace talvenor::store {

enum class TOpenMode {
  Existing,  // the store must exist (SQLite: the file is never made)
  Create,    // SQLite: make the file; MS SQL: connect to the server without a database
};

std::unique_ptr<soci::session> OpenSession(const TDBSettings& settings, TOpenMode mode);

// The ODBC connection string for an MS SQL store; `with_database` false leaves the
// database out (to create it). Values are braced so that ";" or "}" in them cannot add keys.
std::string MssqlConnectString(const TDBSettings& settings, bool with_database);

// The libpq connection string of a PostgreSQL store. Every value is quoted, so that a space,
// a quote or "key=value" in a setting stays inside its value.
std::string PostgresConnectString(const TDBSettings& settings);

// Runs the thread's start-up hook once, before the thread's first ODBC connection.
void RunThreadInitHook();

}  // namespace talvenor::store
