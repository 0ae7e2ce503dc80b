#pragma once
// Every store access of the server goes through one pool of connections. A connection is
// either idle in the pool or held by one caller; the pool has no cap and hands out the most
// recently returned connection first. A connection that dropped while idle is replaced at
// its next GetConnection.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/db_settings.h"
#include "server/store/password.h"

namespace soci {
class session;
}

namespace talvenor::store {

// "Базы данных не существует!\r\nСоздайте базу данных для начала работы."
extern const char* const kNoDatabaseMessage;
// Followed by the file: CreateDatabase of an SQLite store that exists, which it leaves alone.
extern const char* const kStoreExistsMessage;

class TDBPool {
 public:
  explicit TDBPool(TDBSettings settings);
  ~TDBPool();
  TDBPool(const TDBPool&) = delete;
  TDBPool& operator=(const TDBPool&) = delete;

  // Throws the store's error when no connection can be made.
  std::unique_ptr<soci::session> GetConnection();
  void PutConnection(std::unique_ptr<soci::session> connection);
  void CloseAll();
  size_t IdleCount() const;

  // Whether the configured store can be used; on false, `message` is kNoDatabaseMessage.
  bool CheckDatabase(std::string& message) const;

  // Creates the configured store and its tables from "CreateScripts/sqlite.sql",
  // "CreateScripts/mssql.sql" or "CreateScripts/postgresql.sql" in the script folder, and
  // gives the first user "admin" the password (stored hashed). Returns true; any failure
  // throws and leaves what was made (a PostgreSQL store: nothing, its script runs in one
  // transaction).
  bool CreateDatabase(std::string_view first_user_password,
                      const TPasswordCost& cost = TPasswordCost::Default());

  // The two halves of CreateDatabase, for filling a new store in the transaction that makes
  // its tables. OpenNewStore refuses a store that exists already (an SQLite file with
  // content, an MS SQL database of that name, a PostgreSQL database with tables) with
  // kStoreExistsMessage; CreateTables runs the kind's script on what it returned, and
  // FinishNewStore sets what must follow the first commit.
  std::unique_ptr<soci::session> OpenNewStore();
  void CreateTables(soci::session& s);
  void FinishNewStore(soci::session& s);

  TDBType Type() const { return settings_.Type; }
  const TDBSettings& Settings() const { return settings_; }

  // A hook run once on each thread before that thread's first ODBC connection. Linux needs
  // no per-thread set-up for unixODBC and FreeTDS, so none is set by default; a port whose
  // database client wants per-thread initialisation (COM on Windows) puts it here.
  static void SetThreadInitHook(std::function<void()> hook);

 private:
  const TDBSettings settings_;
  mutable std::mutex mu_;  // guards idle_ only
  std::vector<std::unique_ptr<soci::session>> idle_;
};

// Holds one pooled connection for a scope and gives it back on every path, failures
// included. Statements made on it must end before it does.
class TDBConnection {
 public:
  explicit TDBConnection(TDBPool& pool);
  ~TDBConnection();
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;

  soci::session& operator*() const { return *session_; }
  soci::session* operator->() const { return session_.get(); }

 private:
  TDBPool& pool_;
  std::unique_ptr<soci::session> session_;
};

}  // namespace talvenor::store
