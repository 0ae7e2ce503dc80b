#pragma once
// What the pool needs to reach the store; the server fills it from section DB of
// "ConfigServer.ini" (the password already unsealed).

#include <filesystem>
#include <string>

#include "common/domain.h"

namespace talvenor::store {

struct TDBSettings {
  TDBType Type = dbtSQLite;
  std::string Server;    // MS SQL: "host", "host\instance" or "host,port"
  std::string Database;  // SQLite: the file path; MS SQL: the database name
  std::string UserName;
  std::string Password;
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
