#include "server/store/db_connect.h"

#include <soci/odbc/soci-odbc.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "server/store/db_pool.h"
#include "server/store/private_files.h"
#include "server/store/sqlite_functions.h"

namespace talvenor::store {

namespace {

std::mutex g_hook_mu;
std::function<void()> g_hook;

bool NeedsBraces(std::string_view v) {
  if (v.empty()) return false;
  if (v.front() == ' ' || v.back() == ' ') return true;
  return v.find_first_of(";{}=") != std::string_view::npos;
}

void AddKey(std::string& out, std::string_view key, std::string_view value) {
  if (value.find('\0') != std::string_view::npos)
    throw std::invalid_argument("a store setting holds a NUL character");
  out += key;
  out += '=';
  if (NeedsBraces(value)) {
    out += '{';
    for (char c : value) {
      out += c;
      if (c == '}') out += '}';
    }
    out += '}';
  } else {
    out += value;
  }
  out += ';';
}

std::unique_ptr<soci::session> OpenOdbc(const std::string& connect) {
  RunThreadInitHook();
  soci::connection_parameters params(soci::odbc, connect);
  // Never ask anyone for credentials.
  params.set_option(soci::odbc_option_driver_complete, "0");
  return std::make_unique<soci::session>(params);
}

void AddPgKey(std::string& out, std::string_view key, std::string_view value) {
  if (value.find('\0') != std::string_view::npos)
    throw std::invalid_argument("a store setting holds a NUL character");
  if (!out.empty()) out += ' ';
  out += key;
  out += "='";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::unique_ptr<soci::session> OpenPostgres(const TDBSettings& settings) {
  auto s = std::make_unique<soci::session>(soci::postgresql, PostgresConnectString(settings));
  // Date-times go in and out as "yyyy-mm-dd hh:nn:ss.zzz" whatever the server's settings.
  *s << "SET datestyle = 'ISO, YMD'";
  *s << "SET client_encoding = 'UTF8'";
  return s;
}

std::unique_ptr<soci::session> OpenSqlite(const TDBSettings& settings, TOpenMode mode) {
  namespace fs = std::filesystem;
  const std::string& file = settings.Database;
  if (file.empty()) throw std::runtime_error("the SQLite store has no file name");
  if (file.find('"') != std::string::npos)
    throw std::runtime_error("the SQLite file name must not hold a double quote");
  // SQLite makes a missing file silently; a store that went away must fail instead.
  std::error_code ec;
  if (mode == TOpenMode::Existing && !fs::is_regular_file(fs::path(file), ec))
    throw std::runtime_error("unable to open database file: " + file);
  // SQLite gives its -wal and -shm files the mode of the store file, so one private file
  // made here keeps all three private.
  if (mode == TOpenMode::Create) CreatePrivateFile(file);
  auto s = std::make_unique<soci::session>(soci::sqlite3, "db=\"" + file + "\" timeout=10");
  auto* backend = static_cast<soci::sqlite3_session_backend*>(s->get_backend());
  RegisterSqliteFunctions(backend->conn_);
  return s;
}

}  // namespace

void TDBPool::SetThreadInitHook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mu);
  g_hook = std::move(hook);
}

void RunThreadInitHook() {
  thread_local bool done = false;
  if (done) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mu);
    hook = g_hook;
  }
  if (hook) hook();
  done = true;
}

std::string MssqlConnectString(const TDBSettings& settings, bool with_database) {
  std::string out;
  AddKey(out, "DRIVER", settings.OdbcDriver);
  std::string_view server = settings.Server;
  const size_t comma = server.rfind(',');
  if (comma != std::string_view::npos) {
    AddKey(out, "SERVER", server.substr(0, comma));
    AddKey(out, "PORT", server.substr(comma + 1));
  } else {
    AddKey(out, "SERVER", server);
  }
  if (with_database) AddKey(out, "DATABASE", settings.Database);
  if (!settings.UserName.empty()) {
    AddKey(out, "UID", settings.UserName);
    AddKey(out, "PWD", settings.Password);
  }
  AddKey(out, "APP", "TalvenorServer");
  AddKey(out, "ClientCharset", "UTF-8");
  return out;
}

std::string PostgresConnectString(const TDBSettings& settings) {
  std::string out;
  std::string_view server = settings.Server;
  std::string_view port;
  // "host:port", "[v6]:port", "/socket/folder:port"; a bare v6 address has several colons.
  const size_t colon = server.rfind(':');
  if (colon != std::string_view::npos && AllDigits(server.substr(colon + 1)) &&
      (server.find(':') == colon || server.front() == '[')) {
    port = server.substr(colon + 1);
    server = server.substr(0, colon);
  }
  if (server.size() > 1 && server.front() == '[' && server.back() == ']')
    server = server.substr(1, server.size() - 2);
  if (!server.empty()) AddPgKey(out, "host", server);
  if (!port.empty()) AddPgKey(out, "port", port);
  AddPgKey(out, "dbname", settings.Database);
  if (!settings.UserName.empty()) AddPgKey(out, "user", settings.UserName);
  if (!settings.Password.empty()) AddPgKey(out, "password", settings.Password);
  AddPgKey(out, "sslmode", settings.SslMode.empty() ? "prefer" : settings.SslMode);
  AddPgKey(out, "application_name", "TalvenorServer");
  AddPgKey(out, "connect_timeout", "10");
  return out;
}

std::unique_ptr<soci::session> OpenSession(const TDBSettings& settings, TOpenMode mode) {
  std::unique_ptr<soci::session> s;
  if (!settings.OdbcConnectString.empty()) {
    s = OpenOdbc(settings.OdbcConnectString);
  } else if (settings.Type == dbtMSSQL) {
    s = OpenOdbc(MssqlConnectString(settings, mode == TOpenMode::Existing));
  } else if (settings.Type == dbtPostgreSQL) {
    // The database exists before (its owner made it); Create only runs the script in it.
    s = OpenPostgres(settings);
  } else {
    s = OpenSqlite(settings, mode);
  }
  if (settings.Type == dbtSQLite) {
    *s << "PRAGMA foreign_keys = ON";
    // A new file gets its page size before anything else; CreateDatabase turns WAL on then.
    if (mode == TOpenMode::Existing) {
      *s << "PRAGMA journal_mode = WAL";
      *s << "PRAGMA synchronous = NORMAL";
    }
  }
  return s;
}

}  // namespace talvenor::store
