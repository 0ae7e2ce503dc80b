#include "server/store/db_pool.h"

#include <soci/soci.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/store/db_connect.h"
#include "server/store/sql_script.h"

namespace talvenor::store {

namespace fs = std::filesystem;

const char* const kStoreExistsMessage = "База данных уже существует: ";
const char* const kNoDatabaseMessage =
    "Базы данных не существует!\r\nСоздайте базу данных для начала работы.";

namespace {

std::string ReadScript(const TDBSettings& settings, const char* name) {
  const fs::path path = settings.ScriptFolder / "CreateScripts" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the creation script " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each statement commits on its own, as the script runner of the first versions did.
void RunScript(soci::session& s, std::string_view script) {
  for (const std::string& statement : SplitSqlScript(script)) s << statement;
}

void SetFirstUserPassword(soci::session& s, std::string_view password, const TPasswordCost& cost) {
  const std::string hash = HashPassword(password, cost);
  soci::statement st = (s.prepare << "UPDATE USERS SET PASS = :pass WHERE UPPER(LOGIN) = 'ADMIN'",
                        soci::use(hash, "pass"));
  st.execute(true);
  if (st.get_affected_rows() < 1)
    throw std::runtime_error("the creation script made no user \"admin\"");
}

}  // namespace

TDBPool::TDBPool(TDBSettings settings) : settings_(std::move(settings)) {}

TDBPool::~TDBPool() {
  CloseAll();
}

std::unique_ptr<soci::session> TDBPool::GetConnection() {
  std::unique_ptr<soci::session> c;
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (c && c->is_connected()) return c;
  c.reset();
  return OpenSession(settings_, TOpenMode::Existing);
}

void TDBPool::PutConnection(std::unique_ptr<soci::session> connection) {
  if (!connection) return;
  std::lock_guard lock(mu_);
  idle_.push_back(std::move(connection));
}

void TDBPool::CloseAll() {
  std::lock_guard lock(mu_);
  for (auto& c : idle_) {
    try {
      c->close();
    } catch (const std::exception&) {
      // A connection that cannot close cleanly is freed all the same.
    }
  }
  idle_.clear();
}

size_t TDBPool::IdleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

bool TDBPool::CheckDatabase(std::string& message) const {
  bool ok = false;
  if (settings_.Type == dbtSQLite) {
    std::error_code ec;
    ok = !settings_.Database.empty() && fs::is_regular_file(fs::path(settings_.Database), ec);
  } else if (settings_.Type == dbtPostgreSQL) {
    // An empty server is libpq's own default (the local socket).
    ok = !settings_.Database.empty();
  } else {
    ok = !settings_.OdbcConnectString.empty() ||
         (!settings_.Server.empty() && !settings_.Database.empty());
  }
  if (!ok) message = kNoDatabaseMessage;
  return ok;
}

bool TDBPool::CreateDatabase(std::string_view first_user_password, const TPasswordCost& cost) {
  // An empty password would leave the first user, who holds every right, open to anyone.
  if (first_user_password.empty())
    throw std::invalid_argument("the first user's password is empty");
  if (settings_.Type == dbtSQLite) {
    // An empty file is no store yet (SQLite itself takes it for a new one).
    std::error_code ec;
    if (fs::exists(settings_.Database, ec) && fs::file_size(settings_.Database, ec) != 0)
      throw std::runtime_error(kStoreExistsMessage + settings_.Database);
    const std::string script = ReadScript(settings_, "sqlite.sql");
    auto s = OpenSession(settings_, TOpenMode::Create);
    // Page size and encoding only take effect before the first table exists.
    *s << "PRAGMA page_size = 4096";
    *s << "PRAGMA encoding = 'UTF-8'";
    RunScript(*s, script);
    *s << "PRAGMA journal_mode = WAL";
    SetFirstUserPassword(*s, first_user_password, cost);
    return true;
  }

  if (settings_.Type == dbtPostgreSQL) {
    // The database is made by its owner (no superuser right is needed here); the objects go
    // into it in one transaction, so that a failed script leaves it empty.
    const std::string script = ReadScript(settings_, "postgresql.sql");
    auto s = OpenSession(settings_, TOpenMode::Create);
    int tables = 0;
    *s << "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema()",
        soci::into(tables);
    if (tables != 0) throw std::runtime_error(kStoreExistsMessage + settings_.Database);
    soci::transaction tr(*s);
    RunScript(*s, script);
    SetFirstUserPassword(*s, first_user_password, cost);
    tr.commit();
    return true;
  }

  const std::string script =
      PrepareMssqlScript(ReadScript(settings_, "mssql.sql"), settings_.Database);
  if (settings_.OdbcConnectString.empty()) {
    auto server = OpenSession(settings_, TOpenMode::Create);
    *server << "CREATE DATABASE " + QuoteMssqlName(settings_.Database);
    server->close();
  }
  auto s = OpenSession(settings_, TOpenMode::Existing);
  RunScript(*s, script);
  SetFirstUserPassword(*s, first_user_password, cost);
  return true;
}

TDBConnection::TDBConnection(TDBPool& pool) : pool_(pool), session_(pool.GetConnection()) {}

TDBConnection::~TDBConnection() {
  pool_.PutConnection(std::move(session_));
}

}  // namespace talvenor::store
