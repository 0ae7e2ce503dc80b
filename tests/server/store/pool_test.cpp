#include <soci/soci.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <thread>

#include "common/ini_file.h"
#include "common/secret.h"
#include "server/store/engine.h"
#include "server/store/first_user.h"
#include "server/store/password.h"
#include "store_fixture.h"

namespace talvenor::store::testing {
namespace {

using Pool = StoreFixture;

TEST_F(Pool, TwoThreadsGetTwoConnectionsLaterRequestsReuseLastReturnedFirst) {
  auto pool = MakeStore(SqliteSettings());
  soci::session* got[2] = {};
  std::unique_ptr<soci::session> held[2];
  std::barrier both(2);
  auto worker = [&](int i) {
    held[i] = pool->GetConnection();
    got[i] = held[i].get();
    both.arrive_and_wait();  // both hold one at the same time
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  ASSERT_NE(got[0], got[1]);
  pool->PutConnection(std::move(held[0]));
  pool->PutConnection(std::move(held[1]));
  EXPECT_EQ(pool->IdleCount(), 2u);

  auto first = pool->GetConnection();
  EXPECT_EQ(first.get(), got[1]);  // last in, first out
  auto second = pool->GetConnection();
  EXPECT_EQ(second.get(), got[0]);
  int n = 0;
  *first << "SELECT COUNT(*) FROM USERS", soci::into(n);
  EXPECT_EQ(n, 1);
  pool->PutConnection(std::move(first));
  pool->PutConnection(std::move(second));
  pool->CloseAll();
  EXPECT_EQ(pool->IdleCount(), 0u);
}

TEST_F(Pool, MissingSqliteFileGivesTheMessageAndNoEmptyStore) {
  const TDBSettings settings = SqliteSettings();
  TDBPool pool(settings);
  std::string message;
  EXPECT_FALSE(pool.CheckDatabase(message));
  EXPECT_EQ(message, "Базы данных не существует!\r\nСоздайте базу данных для начала работы.");
  EXPECT_ANY_THROW(pool.GetConnection());
  EXPECT_FALSE(fs::exists(settings.Database));

  TDBSettings mssql;
  mssql.Type = dbtMSSQL;
  mssql.Server = "db";
  EXPECT_FALSE(TDBPool(mssql).CheckDatabase(message));
  mssql.Database = "Talvenor";
  EXPECT_TRUE(TDBPool(mssql).CheckDatabase(message));
}

// What every created store must be, whichever way it was reached.
void ExpectCreatedStore(soci::session& s, bool native_sqlite) {
  int users = 0, admins = 0;
  std::string pass;
  s << "SELECT COUNT(*) FROM USERS", soci::into(users);
  s << "SELECT PASS FROM USERS WHERE LOGIN = 'admin'", soci::into(pass);
  s << "SELECT COUNT(*) FROM USERS WHERE ROLE_ADMIN_USERS = 1 AND ROLE_ADMIN_BASES = 1",
      soci::into(admins);
  EXPECT_EQ(users, 1);
  EXPECT_EQ(admins, 1);
  EXPECT_TRUE(IsProtectedPassword(pass));
  EXPECT_TRUE(CheckPassword(pass, kAdminPassword, TPasswordCost::Cheap()).Ok);
  EXPECT_FALSE(CheckPassword(pass, "", TPasswordCost::Cheap()).Ok);
  for (const char* table : {"GROUPS_USERS", "GROUPS_BASES", "BASES", "USERS_BASES", "MESSAGES"}) {
    int n = -1;
    s << std::string("SELECT COUNT(*) FROM ") + table, soci::into(n);
    EXPECT_EQ(n, 0) << table;
  }
  // Foreign keys are enforced on every connection; store-made keys are assigned.
  EXPECT_ANY_THROW(s << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (1, 99)");
  s << "INSERT INTO BASES (UID, CAPTION) VALUES (5, 'Бух')";
  s << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (1, 5)";
  s << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (1, 5)";
  int keys = 0;
  s << "SELECT COUNT(DISTINCT PKEY) FROM USERS_BASES", soci::into(keys);
  EXPECT_EQ(keys, 2);
  if (native_sqlite) {
    std::string mode;
    s << "PRAGMA journal_mode", soci::into(mode);
    EXPECT_EQ(mode, "wal");
  }
}

TEST_F(Pool, CreatesSqliteStoreWithFirstUser) {
  EXPECT_THROW(TDBPool(SqliteSettings()).CreateDatabase(""), std::invalid_argument);
  EXPECT_FALSE(fs::exists(SqliteSettings().Database));
  auto pool = MakeStore(SqliteSettings());
  TDBConnection c(*pool);
  ExpectCreatedStore(*c, true);
  // A second creation over an existing store fails and leaves it alone.
  EXPECT_ANY_THROW(TDBPool(SqliteSettings()).CreateDatabase("x", TPasswordCost::Cheap()));
  int users = 0;
  *c << "SELECT COUNT(*) FROM USERS", soci::into(users);
  EXPECT_EQ(users, 1);
}

bool SqliteOdbcDriverInstalled() {
  std::ifstream in("/etc/odbcinst.ini");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("[SQLite3]", 0) == 0) return true;
  return false;
}

// The ODBC path (the one MS SQL takes) against a real ODBC driver: SQLite's.
TEST_F(Pool, OdbcPathCreatesStoreAndServesLogins) {
  if (!SqliteOdbcDriverInstalled()) GTEST_SKIP() << "SQLite ODBC driver (libsqliteodbc) missing";
  TDBSettings settings = SqliteSettings();
  settings.OdbcConnectString = "DRIVER=SQLite3;Database=" + settings.Database + ";";
  static std::atomic<int> thread_inits{0};
  TDBPool::SetThreadInitHook([] { ++thread_inits; });
  auto pool = MakeStore(settings);
  {
    TDBConnection c(*pool);
    ExpectCreatedStore(*c, false);
    std::thread([&] { TDBConnection other(*pool); }).join();
  }
  TDBPool::SetThreadInitHook(nullptr);
  EXPECT_EQ(thread_inits, 2);  // once on each thread, before its first connection
  TEngineOptions options;
  options.DataFolder = dir_ / "Data";
  options.PasswordCost = TPasswordCost::Cheap();
  TEngine engine(*pool, options);
  ASSERT_EQ(engine.Users().Logins(), std::vector<std::string>{"admin"});

  TSignIn& sign_in = engine.SignIn();
  auto login = [&](const char* user, const char* pass, const char* sid) {
    TRecord r;
    sign_in.Complete(sign_in.Check(user, pass, "", sid).User, user, sid, r);
    return r;
  };
  const TRecord r = login("ADMIN", kAdminPassword, "s1");
  EXPECT_EQ(r.Get("uid").AsInteger(), 1);
  EXPECT_TRUE(r.Get("ROLE_ADMIN_BASES").AsBoolean());
  EXPECT_TRUE(engine.Online().IsOnline("admin"));
  EXPECT_THROW(login("admin", "первый-pass1", "s2"), TEngineError);

  EXPECT_EQ(login("Новый", "pw", "s3").Get("uid").AsInteger(), 2);
  sign_in.Second("Новый", "pw", "", "s4");
  EXPECT_TRUE(engine.Online().SessionValid("Новый", "s4"));
}

TEST_F(Pool, FirstUserPasswordComesFromTheSettingAndIsKeptSealed) {
  const TSecretBox box(dir_ / "secret.key");
  const fs::path ini_path = dir_ / "ConfigServer.ini";
  std::string generated;
  {
    TIniFile ini(ini_path);
    generated = FirstUserPassword(ini, box);
  }
  EXPECT_GE(generated.size(), 16u);
  TIniFile reread(ini_path);
  const std::string stored = reread.ReadString("DB", "FirstUserPassword");
  EXPECT_TRUE(TSecretBox::IsProtected(stored));
  EXPECT_EQ(stored.find(generated), std::string::npos);
  EXPECT_EQ(FirstUserPassword(reread, box), generated);  // made once, then kept

  TIniFile typed(dir_ / "typed.ini");
  typed.WriteString("DB", "FirstUserPassword", "Оператор-1");
  EXPECT_EQ(FirstUserPassword(typed, box), "Оператор-1");
  EXPECT_TRUE(
      TSecretBox::IsProtected(TIniFile(dir_ / "typed.ini").ReadString("DB", "FirstUserPassword")));
}

}  // namespace
}  // namespace talvenor::store::testing
