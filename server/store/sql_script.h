#pragma once
// The creation scripts are plain SQL files that the operator may read and adapt. They are
// run one statement at a time, because neither SQLite nor ODBC runs a batch of several.

#include <string>
#include <string_view>
#include <vector>

namespace talvenor::store {

// Splits at ";" and at lines holding only "GO" (the SQL Server batch separator), outside
// quotes, bracketed names and comments. Comments are removed; empty pieces are dropped.
std::vector<std::string> SplitSqlScript(std::string_view script);

// An MS SQL database name from the settings, checked and quoted as an identifier
// ("[name]", with "]" doubled). Throws std::invalid_argument for an empty name, one longer
// than 128 characters, one with control characters or leading/trailing spaces, or one that
// is not UTF-8.
std::string QuoteMssqlName(std::string_view name);

// The text of mssql.sql with every "[aaa]" (any letter case) replaced by the quoted name.
std::string PrepareMssqlScript(std::string_view script, std::string_view database);

}  // namespace talvenor::store
