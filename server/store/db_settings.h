#pragma once
// What the pool needs to reach the store; the server fills it from section DB of
// "ConfigServer.ini" (the password already unsealed).

#include <filesystem>
#include <string>

#include "common/domain.h"

namespace talvenor::store {

struct TDBSettings {
  TDBType Type = dbtSQLite;
  // MS SQL: "host", "host\instance" or "host,port"; PostgreSQL: "host", "host:port",
  // "[v6 address]:port", or the folder of the server's socket (beginning with "/"), with
  // ":port" as well; empty for libpq's own default.
  std::string Server;
  std::string Database;  // SQLite: the file path; MS SQL and PostgreSQL: the database name
  std::string UserName;
  std::string Password;
  // PostgreSQL: libpq's sslmode ("disable", "allow", "prefer", "require", "verify-ca",
  // "verify-full").
  std::string SslMode = "prefer";
  // The folder that holds "CreateScripts" (the server program's folder).
  std::filesystem::path ScriptFolder;
  // MS SQL is reached through this ODBC driver.
  std::string OdbcDriver = "FreeTDS";
  // A complete ODBC connection string. When set, the store is reached through ODBC with it,
  // whatever its kind; the kind still chooses the SQL dialect and the creation script.
  // Creating an MS SQL store this way expects the database to exist already.
  std::string OdbcConnectString;
};

}  // namespace talvenor::store
