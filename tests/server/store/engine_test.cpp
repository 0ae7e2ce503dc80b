#include <soci/soci.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "common/program_version.h"
#include "server/store/engine.h"
#include "server/store/password.h"
#include "store_fixture.h"

namespace talvenor::store::testing {
namespace {

class Engine : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    pool_ = MakeStore(SqliteSettings());
  }
  TEngineOptions Options() const {
    TEngineOptions o;
    o.ProgramFolder = dir_;
    o.PasswordCost = TPasswordCost::Cheap();
    return o;
  }
  std::unique_ptr<TEngine> MakeEngine(TEngineOptions o) {
    return std::make_unique<TEngine>(*pool_, std::move(o),
                                     [log = log_](std::string_view t) { (*log)(t); });
  }
  void Sql(const std::string& statement) {
    TDBConnection c(*pool_);
    *c << statement;
  }
  std::string StoredPass(int uid) {
    TDBConnection c(*pool_);
    std::string pass;
    soci::indicator ind;
    *c << "SELECT PASS FROM USERS WHERE UID = :uid", soci::into(pass, ind), soci::use(uid);
    return ind == soci::i_ok ? pass : std::string();
  }
  // The CMD codes of the user's pending pushes, confirming them.
  std::vector<int> TakeCmds(TEngine& e, const std::string& login) {
    std::vector<int> out;
    TDateTime& check = checks_[login];
    while (auto b = e.TakePending(login, check)) {
      for (const TValue& v : b->Records) out.push_back(v.AsRecord().Get("CMD").AsInteger());
      check = b->Check;
    }
    return out;
  }
  static std::string Error(const std::function<void()>& f) {
    try {
      f();
    } catch (const TEngineError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::unique_ptr<TDBPool> pool_;
  std::shared_ptr<LogLines> log_ = std::make_shared<LogLines>();
  std::map<std::string, TDateTime> checks_;
};

TEST_F(Engine, AutoRegistrationIntoEmptyTableGivesUidOneWithOneCAndChatOnly) {
  Sql("DELETE FROM USERS");
  auto e = MakeEngine(Options());
  TRecord r;
  e->LoginUser("Пётр", "секрет", "1.0", "s1", r);
  EXPECT_EQ(r.Get("uid").AsInteger(), 1);
  EXPECT_TRUE(r.Get("ROLE_1C").AsBoolean());
  EXPECT_TRUE(r.Get("ROLE_CHAT").AsBoolean());
  EXPECT_FALSE(r.Has("ROLE_ADMIN_USERS"));
  EXPECT_FALSE(r.Has("ROLE_ADMIN_BASES"));
  EXPECT_EQ(r.Get("sid").Kind(), TValueKind::String);
  EXPECT_EQ(r.Get("sid").TextRef(), "s1");
  EXPECT_EQ(r.Get("dbtype").AsInteger(), dbtSQLite);

  const auto u = e->FindUserByLogin("пётр");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Roles(), (TRoles{r1C, rChat}));
  EXPECT_TRUE(IsProtectedPassword(StoredPass(1)));
  EXPECT_TRUE(e->IsOnline("ПЁТР"));

  TEngineOptions closed = Options();
  closed.AutoRegUsers = false;
  auto e2 = MakeEngine(closed);
  TRecord r2;
  EXPECT_EQ(Error([&] { e2->LoginUser("Чужой", "x", "1.0", "s2", r2); }),
            "Пользователь \"Чужой\" не найден.");
  EXPECT_EQ(Error([&] { e2->LoginUser("", "x", "1.0", "s2", r2); }),
            "Не задан логин пользователя!");
}

TEST_F(Engine, PasswordRule) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS, ROLE_CHAT) VALUES (2, 'Мария', 'Старый', 1)");
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (3, 'nopass', '')");
  auto e = MakeEngine(Options());
  TRecord r;
  // Letter case of the password counts, of the login it does not (Cyrillic included).
  EXPECT_EQ(Error([&] { e->LoginUser("admin", "первый-pass1", "1.0", "a", r); }),
            "Не верный пароль для пользователя \"admin\".");
  EXPECT_EQ(Error([&] { e->LoginUser("мария", "старый", "1.0", "a", r); }),
            "Не верный пароль для пользователя \"мария\".");
  EXPECT_EQ(StoredPass(2), "Старый");  // a failed check changes nothing

  e->LoginUser("МАРИЯ", "Старый", "1.0", "m1", r);  // plain value from an older store
  EXPECT_EQ(r.Get("uid").AsInteger(), 2);
  const std::string upgraded = StoredPass(2);
  EXPECT_TRUE(IsProtectedPassword(upgraded));
  EXPECT_TRUE(CheckPassword(upgraded, "Старый", TPasswordCost::Cheap()).Ok);
  EXPECT_EQ(Error([&] { e->LoginSecond("мария", "Старый!", "m2"); }),
            "Не верный пароль для пользователя \"мария\".");
  e->LoginSecond("мария", "Старый", "m2");

  // No password is kept as an empty value, and only the empty password matches it.
  EXPECT_EQ(Error([&] { e->LoginUser("nopass", "x", "1.0", "n", r); }),
            "Не верный пароль для пользователя \"nopass\".");
  e->LoginUser("nopass", "", "1.0", "n", r);
  EXPECT_EQ(StoredPass(3), "");
}

TEST_F(Engine, SecondLoginWaitsAndLeavesPushFourForTheEarlierClient) {
  auto e = MakeEngine(Options());
  TRecord r;
  e->LoginUser("admin", kAdminPassword, "1.0", "old", r);
  auto old_poll = std::make_shared<FakeCall>();
  e->SetWaitingCall("admin", old_poll);
  old_poll->wakes = 0;

  const auto start = std::chrono::steady_clock::now();
  e->LoginUser("Admin", kAdminPassword, "1.0", "new", r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, TEngine::kReloginWait);

  EXPECT_GE(old_poll->wakes, 1);  // by the push, and again when its session was replaced
  EXPECT_FALSE(e->SessionValid("admin", "old"));
  EXPECT_TRUE(e->SessionValid("admin", "new"));
  const auto batch = e->TakePending("admin", TDateTime());
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->Records.size(), 1u);
  const TRecord& push = batch->Records[0].AsRecord();
  EXPECT_EQ(push.Get("CMD").AsInteger(), 4);
  EXPECT_EQ(push.Get("sid").TextRef(), "new");
}

TEST_F(Engine, SecondSessionNeedsTheFirstAndClosingItKeepsTheUserOnline) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS, ROLE_CHAT) VALUES (2, 'bob', 'b', 1)");
  auto e = MakeEngine(Options());
  EXPECT_EQ(Error([&] { e->LoginSecond("admin", kAdminPassword, "p1"); }), "Вход не выполнен.");
  EXPECT_EQ(Error([&] { e->LoginSecond("nobody", "x", "p1"); }),
            "Пользователь \"nobody\" не найден.");

  TRecord r;
  e->LoginUser("admin", kAdminPassword, "1.0", "a1", r);
  e->LoginSecond("ADMIN", kAdminPassword, "a2");
  EXPECT_TRUE(e->SessionValid("admin", "a2"));
  EXPECT_FALSE(e->SessionValid("bob", ""));
  e->LoginUser("bob", "b", "1.0", "b1", r);
  EXPECT_EQ(TakeCmds(*e, "admin"), (std::vector<int>{0}));  // bob came online
  EXPECT_EQ(TakeCmds(*e, "bob"), (std::vector<int>{0}));    // admin is online

  e->LogoutUser("admin", "a2");  // the poll connection closed
  EXPECT_TRUE(e->IsOnline("admin"));
  EXPECT_TRUE(e->SessionValid("admin", "a1"));
  EXPECT_TRUE(TakeCmds(*e, "bob").empty());

  auto poll = std::make_shared<FakeCall>();
  e->SetWaitingCall("admin", poll);
  e->LogoutUser("Admin", "a1");
  EXPECT_FALSE(e->IsOnline("admin"));
  EXPECT_FALSE(e->SessionValid("admin", "a2"));
  EXPECT_EQ(poll->wakes, 1);
  const auto batch = e->TakePending("bob", checks_["bob"]);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->Records[0].AsRecord().Get("CMD").AsInteger(), 1);
  EXPECT_EQ(batch->Records[0].AsRecord().Get("logout").AsText(), "admin");
}

TEST_F(Engine, PushWakesThePollOutsideEveryLock) {
  auto e = MakeEngine(Options());
  TRecord r;
  e->LoginUser("admin", kAdminPassword, "1.0", "a1", r);
  auto poll = std::make_shared<FakeCall>();
  // A woken call runs again at once and calls into the engine; under an engine lock that
  // would never finish.
  std::promise<bool> reran;
  poll->on_wake = [&] {
    std::thread([&] {
      const bool valid = e->SessionValid("admin", "a1");
      e->SetWaitingCall("admin", nullptr);
      reran.set_value(valid);
    }).detach();
  };
  e->SetWaitingCall("admin", poll);
  e->Push("admin", TRecord{{"CMD", 6}});
  auto done = reran.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_FALSE(e->TakeWaitingCall("admin"));  // taken by the push

  // A poll that ends late clears only itself, never the poll that replaced it.
  auto old_poll = std::make_shared<FakeCall>(), new_poll = std::make_shared<FakeCall>();
  e->SetWaitingCall("admin", old_poll);
  e->SetWaitingCall("admin", new_poll);
  EXPECT_FALSE(e->ClearWaitingCall("admin", old_poll));
  EXPECT_EQ(e->TakeWaitingCall("admin"), new_poll);
}

TEST_F(Engine, PushesThatCannotBeKeptAreLogged) {
  auto e = MakeEngine(Options());
  e->Push("никто", TRecord{{"CMD", 2}});
  EXPECT_TRUE(log_->Has("никто"));
  EXPECT_FALSE(fs::exists(e->DataFolder() / "-1.msg"));

  fs::create_directory(e->DataFolder() / "1.msg");
  e->Push("admin", TRecord{{"CMD", 2}});  // does not throw
  EXPECT_TRUE(log_->Has("1.msg"));
}

TEST_F(Engine, NewerClientProgramIsOfferedInsteadOfLoggingIn) {
  TEngineOptions o = Options();
  o.ClientProgram = TALVENOR_SERVER_PROGRAM;
  auto e = MakeEngine(o);
  TRecord r;
  e->LoginUser("admin", kAdminPassword, "0.9", "s", r);
  EXPECT_EQ(r.Get("newver").TextRef(), ProductVersion());
  EXPECT_EQ(r.Get("newverhost").AsBytes().size(), fs::file_size(TALVENOR_SERVER_PROGRAM));
  EXPECT_FALSE(r.Has("uid"));
  EXPECT_FALSE(e->IsOnline("admin"));

  TRecord current;
  e->LoginUser("admin", kAdminPassword, ProductVersion(), "s", current);
  EXPECT_FALSE(current.Has("newver"));
  EXPECT_TRUE(e->IsOnline("admin"));
}

TEST_F(Engine, DataFolderFallsBackToTheTemporaryFolder) {
  TEngineOptions o = Options();
  {
    std::ofstream blocker(dir_ / "home");  // a file where the program folder should be
  }
  o.ProgramFolder = dir_ / "home";
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved = old_tmp ? old_tmp : "";
  fs::create_directory(dir_ / "tmp");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  auto e = MakeEngine(o);
  old_tmp ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  EXPECT_EQ(e->DataFolder(), dir_ / "tmp" / "Data");
  EXPECT_TRUE(fs::is_directory(dir_ / "tmp" / "Data"));
  EXPECT_EQ(MakeEngine(Options())->DataFolder(), dir_ / "Data");
}

}  // namespace
}  // namespace talvenor::store::testing
