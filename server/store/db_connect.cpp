#include "server/store/db_connect.h"

#include <soci/odbc/soci-odbc.h>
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

std::unique_ptr<soci::session> OpenSession(const TDBSettings& settings, TOpenMode mode) {
  std::unique_ptr<soci::session> s;
  if (!settings.OdbcConnectString.empty()) {
    s = OpenOdbc(settings.OdbcConnectString);
  } else if (settings.Type == dbtMSSQL) {
    s = OpenOdbc(MssqlConnectString(settings, mode == TOpenMode::Existing));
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
