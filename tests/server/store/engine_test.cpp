#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "net/waiting_calls.h"
#include "server/store/engine.h"
#include "server/store/password.h"
#include "server/store/push_records.h"
#include "store_fixture.h"

namespace talvenor::store::testing {
namespace {

using TCmds = std::vector<TPushCommand>;

class Engine : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    pool_ = MakeStore(TestStoreSettings());
  }
  void TearDown() override {
    pool_.reset();
    StoreFixture::TearDown();
  }
  TEngineOptions Options() const {
    TEngineOptions o;
    o.ProgramFolder = dir_;
    o.PasswordCost = TPasswordCost::Cheap();
    // Nothing here waits for the flusher: polls take their presence themselves.
    o.Presence.Tick = std::chrono::hours(1);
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
  // The whole "Login" as the function module runs it, without its wait.
  static TRecord Login(TEngine& e, const std::string& login, const std::string& pass,
                       const std::string& sid) {
    TRecord r;
    e.SignIn().Complete(e.SignIn().Check(login, pass, "", sid).User, login, sid, r);
    return r;
  }
  // The user's pending pushes, confirming them.
  std::vector<TRecord> Take(TEngine& e, const std::string& login) {
    std::vector<TRecord> out;
    TDateTime& check = checks_[login];
    while (auto b = e.Pushes().TakePending(login, check)) {
      for (const TValue& v : b->Records) out.push_back(v.AsRecord());
      check = b->Check;
    }
    return out;
  }
  TCmds TakeCmds(TEngine& e, const std::string& login) {
    TCmds out;
    for (const TRecord& r : Take(e, login)) out.push_back(*PushCommandOf(r));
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
  const TRecord r = Login(*e, "Пётр", "секрет", "s1");
  EXPECT_EQ(r.Get("uid").AsInteger(), 1);
  EXPECT_TRUE(r.Get("ROLE_1C").AsBoolean());
  EXPECT_TRUE(r.Get("ROLE_CHAT").AsBoolean());
  EXPECT_FALSE(r.Has("ROLE_ADMIN_USERS"));
  EXPECT_FALSE(r.Has("ROLE_ADMIN_BASES"));
  EXPECT_EQ(r.Get("sid").Kind(), TValueKind::String);
  EXPECT_EQ(r.Get("sid").TextRef(), "s1");
  EXPECT_EQ(r.Get("dbtype").AsInteger(), pool_->Type());

  const auto u = e->Users().FindByLogin("пётр");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Roles(), (TRoles{r1C, rChat}));
  EXPECT_TRUE(IsProtectedPassword(StoredPass(1)));
  EXPECT_TRUE(e->Online().IsOnline("ПЁТР"));

  TEngineOptions closed = Options();
  closed.AutoRegUsers = false;
  auto e2 = MakeEngine(closed);
  EXPECT_EQ(Error([&] { Login(*e2, "Чужой", "x", "s2"); }), "Пользователь \"Чужой\" не найден.");
  EXPECT_EQ(Error([&] { Login(*e2, "", "x", "s2"); }), "Не задан логин пользователя!");
}

TEST_F(Engine, PasswordRule) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS, ROLE_CHAT) VALUES (2, 'Мария', 'Старый', 1)");
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (3, 'nopass', '')");
  auto e = MakeEngine(Options());
  // Letter case of the password counts, of the login it does not (Cyrillic included).
  EXPECT_EQ(Error([&] { Login(*e, "admin", "первый-pass1", "a"); }),
            "Неверный пароль для пользователя \"admin\".");
  EXPECT_EQ(Error([&] { Login(*e, "мария", "старый", "a"); }),
            "Неверный пароль для пользователя \"мария\".");
  EXPECT_EQ(StoredPass(2), "Старый");  // a failed check changes nothing

  EXPECT_EQ(Login(*e, "МАРИЯ", "Старый", "m1").Get("uid").AsInteger(), 2);  // an older plain value
  const std::string upgraded = StoredPass(2);
  EXPECT_TRUE(IsProtectedPassword(upgraded));
  EXPECT_TRUE(CheckPassword(upgraded, "Старый", TPasswordCost::Cheap()).Ok);
  EXPECT_EQ(Error([&] { e->SignIn().Second("мария", "Старый!", "", "m2"); }),
            "Неверный пароль для пользователя \"мария\".");
  e->SignIn().Second("мария", "Старый", "", "m2");

  // No password is kept as an empty value, and only the empty password matches it; but an
  // empty password signs in nobody unless the server allows it, on either way in.
  EXPECT_EQ(Error([&] { Login(*e, "nopass", "x", "n"); }),
            "Неверный пароль для пользователя \"nopass\".");
  EXPECT_EQ(Error([&] { Login(*e, "nopass", "", "n"); }), kEmptyPasswordText);
  EXPECT_EQ(Error([&] { e->VerifyPassword("nopass", ""); }), kEmptyPasswordText);
  EXPECT_EQ(Error([&] { Login(*e, "nobody-yet", "", "n"); }), kEmptyPasswordText);
  EXPECT_FALSE(e->Users().FindByLogin("nobody-yet"));  // not registered either
  e.reset();
  TEngineOptions allow = Options();
  allow.AllowEmptyPasswords = true;
  e = MakeEngine(allow);
  Login(*e, "nopass", "", "n");
  EXPECT_EQ(e->VerifyPassword("nopass", ""), TPasswordVerdict::Ok);
  EXPECT_EQ(StoredPass(3), "");
}

// Logins that no user can have are refused on every way a login comes in (sign-in with
// auto-registration, the second sign-in, the gateway's check) and never reach the store.
TEST_F(Engine, AbsurdLoginsAreRefusedAndNeverStored) {
  const std::string max_cyrillic = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "ж";
    return s;
  }();
  std::string emoji_over;  // 51 characters of two UTF-16 units each: 102 units
  for (int i = 0; i < 51; ++i) emoji_over += "\xF0\x9F\x98\x80";
  const struct {
    const char* Name;
    std::string Login;
    const char* Text;
  } cases[] = {
      {"101 letters", std::string(101, 'a'), "Недопустимый логин: длиннее 100 знаков."},
      {"101 Cyrillic letters", max_cyrillic + "ж", "Недопустимый логин: длиннее 100 знаков."},
      {"outside the BMP", emoji_over, "Недопустимый логин: длиннее 100 знаков."},
      {"a megabyte", std::string(1 << 20, 'x'), "Недопустимый логин: длиннее 100 знаков."},
      {"NUL", std::string("nul\0x", 5), "Недопустимый логин: управляющий символ."},
      {"line break", "two\nlines", "Недопустимый логин: управляющий символ."},
      {"CR LF", "x\r\n", "Недопустимый логин: управляющий символ."},
      {"tab", "a\tb", "Недопустимый логин: управляющий символ."},
      {"DEL", "a\x7F", "Недопустимый логин: управляющий символ."},
      {"C1 control", "a\xC2\x85", "Недопустимый логин: управляющий символ."},
      {"lone continuation byte", "a\x80", "Недопустимый логин: не текст UTF-8."},
      {"cut sequence", "\xD0", "Недопустимый логин: не текст UTF-8."},
      {"overlong slash", "\xC0\xAF", "Недопустимый логин: не текст UTF-8."},
      {"surrogate", "\xED\xA0\x80", "Недопустимый логин: не текст UTF-8."},
  };
  TEngineOptions o = Options();
  o.Throttle.AddressFailures = 0;  // the count per address has its own test
  auto e = MakeEngine(o);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Error([&] { Login(*e, c.Login, "p", "s"); }), c.Text);
    EXPECT_EQ(Error([&] { e->SignIn().Second(c.Login, "p", "", "s"); }), c.Text);
    EXPECT_EQ(Error([&] { e->VerifyPassword(c.Login, "p", "10.0.0.1"); }), c.Text);
  }
  TDBConnection conn(*pool_);
  int users = 0;
  *conn << "SELECT COUNT(*) FROM USERS", soci::into(users);
  EXPECT_EQ(users, 1);  // the first administrator alone
  EXPECT_EQ(e->Users().All().size(), 1u);

  // The longest logins that fit are fine.
  EXPECT_EQ(Login(*e, max_cyrillic, "p", "m").Get("uid").AsInteger(), 2);
  EXPECT_EQ(Login(*e, std::string(emoji_over, 0, 200), "p", "n").Get("uid").AsInteger(), 3);
}

// Every new user made by a sign-in spends the address's allowance as a wrong password does;
// another address may go on.
TEST_F(Engine, AutoRegistrationCountsAgainstItsAddress) {
  TEngineOptions o = Options();
  o.Throttle.AddressFailures = 3;
  auto e = MakeEngine(o);
  const auto login = [&](const std::string& user, const std::string& address) {
    TRecord r;
    e->SignIn().Complete(e->SignIn().Check(user, "p", address, user).User, user, user, r);
  };
  login("u1", "10.0.0.1");
  login("u2", "10.0.0.1");
  login("u3", "10.0.0.1");
  EXPECT_EQ(Error([&] { login("u4", "10.0.0.1"); }),
            "Слишком много неудачных попыток входа. Повторите через 60 с.");
  EXPECT_FALSE(e->Users().FindByLogin("u4"));
  login("u4", "10.0.0.2");
  EXPECT_TRUE(e->Users().FindByLogin("u4"));
  // Absurd logins spend it too, so probing with them runs out as guessing does.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Error([&] { login(std::string(200, 'z'), "10.0.0.3"); }),
              "Недопустимый логин: длиннее 100 знаков.");
  EXPECT_EQ(Error([&] { login("u5", "10.0.0.3"); }),
            "Слишком много неудачных попыток входа. Повторите через 60 с.");
}

// Login2 right after its Login is let through by what Login checked, not by a second hash;
// anything else still gets the full check.
TEST_F(Engine, SecondLoginRecognisesThePasswordTheFirstChecked) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (2, 'bob', 'b1')");
  auto e = MakeEngine(Options());
  Login(*e, "bob", "b1", "s1");
  // The stored password changes behind the engine's back: only the recognised one passes
  // without the store's value...
  Sql("UPDATE USERS SET PASS = 'b2' WHERE UID = 2");
  e->SignIn().Second("BOB", "b1", "", "s2");
  EXPECT_TRUE(e->Online().SessionValid("bob", "s2"));
  // ...another password is checked against the store as always...
  e->SignIn().Second("bob", "b2", "", "s3");
  EXPECT_EQ(Error([&] { e->SignIn().Second("bob", "b3", "", "s4"); }),
            "Неверный пароль для пользователя \"bob\".");
  // ...and once the users are reloaded (a change of USERS), nothing is recognised any more.
  e->LoadUsers();
  EXPECT_EQ(Error([&] { e->SignIn().Second("bob", "b1", "", "s5"); }),
            "Неверный пароль для пользователя \"bob\".");
}

TEST_F(Engine, RepeatedLoginAsksToWaitAndLeavesPushFourForTheEarlierClient) {
  auto e = MakeEngine(Options());
  Login(*e, "admin", kAdminPassword, "old");
  auto old_poll = std::make_shared<FakeCall>();
  e->Online().Polls().Hold("ADMIN", old_poll);

  const TSignInTicket t = e->SignIn().Check("Admin", kAdminPassword, "", "new");
  EXPECT_TRUE(t.WaitForOldSession);
  EXPECT_EQ(old_poll->wakes, 1);                          // by the push
  EXPECT_TRUE(e->Online().SessionValid("admin", "old"));  // nothing replaced while waiting
  const auto batch = e->Pushes().TakePending("admin", TDateTime());
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->Records.size(), 1u);
  EXPECT_EQ(batch->Records[0], TValue(ReloginPush("new")));

  e->Online().Polls().Hold("ADMIN", old_poll);
  TRecord r;
  e->SignIn().Complete(e->SignIn().Resume("Admin"), "Admin", "new", r);
  EXPECT_EQ(old_poll->wakes, 2);  // its session is gone; its re-run ends
  EXPECT_FALSE(e->Online().SessionValid("admin", "old"));
  EXPECT_TRUE(e->Online().SessionValid("admin", "new"));
  EXPECT_TRUE(e->SignIn().Check("admin", kAdminPassword, "", "x").WaitForOldSession);
}

// A client that signs in and never polls (a script) leaves the notice of its sign-in
// behind; a later sign-in must not be thrown out by it, while the session it replaces still
// gets its own notice.
TEST_F(Engine, ASignInNoticeReachesOnlyTheSessionsItReplaces) {
  auto e = MakeEngine(Options());
  Login(*e, "admin", kAdminPassword, "script1");
  ASSERT_TRUE(e->SignIn().Check("admin", kAdminPassword, "", "script2").WaitForOldSession);
  TRecord r;
  e->SignIn().Complete(e->SignIn().Resume("admin"), "admin", "script2", r);

  ASSERT_TRUE(e->SignIn().Check("admin", kAdminPassword, "", "host").WaitForOldSession);
  // The session being replaced is told about this sign-in only.
  const auto old_batch = e->Pushes().TakePending("admin", TDateTime());
  ASSERT_TRUE(old_batch);
  EXPECT_EQ(old_batch->Records, TArray{TValue(ReloginPush("host"))});
  e->SignIn().Complete(e->SignIn().Resume("admin"), "admin", "host", r);
  // The new session finds no notice at all, not even the unconfirmed batch's.
  for (const TRecord& rec : Take(*e, "admin"))
    EXPECT_NE(*PushCommandOf(rec), TPushCommand::Relogin);
  // Two sign-ins racing: only the later one's notice is left for the old session.
  e->SignIn().Check("admin", kAdminPassword, "", "n1");
  e->SignIn().Check("admin", kAdminPassword, "", "n2");
  EXPECT_EQ(Take(*e, "admin"), std::vector<TRecord>{ReloginPush("n2")});
}

TEST_F(Engine, SecondSessionNeedsTheFirstAndClosingItKeepsTheUserOnline) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS, ROLE_CHAT) VALUES (2, 'bob', 'b', 1)");
  auto e = MakeEngine(Options());
  EXPECT_EQ(Error([&] { e->SignIn().Second("admin", kAdminPassword, "", "p1"); }),
            "Вход не выполнен.");
  EXPECT_EQ(Error([&] { e->SignIn().Second("nobody", "x", "", "p1"); }),
            "Пользователь \"nobody\" не найден.");

  Login(*e, "admin", kAdminPassword, "a1");
  e->SignIn().Second("ADMIN", kAdminPassword, "", "a2");
  EXPECT_TRUE(e->Online().SessionValid("admin", "a2"));
  EXPECT_FALSE(e->Online().SessionValid("bob", ""));
  Login(*e, "bob", "b", "b1");
  EXPECT_EQ(TakeCmds(*e, "admin"), TCmds{TPushCommand::Online});  // bob came online
  EXPECT_EQ(TakeCmds(*e, "bob"), TCmds{TPushCommand::Online});    // admin is online

  EXPECT_FALSE(e->SignIn().Logout("admin", "a2"));  // the poll connection closed
  EXPECT_TRUE(e->Online().IsOnline("admin"));
  EXPECT_TRUE(e->Online().SessionValid("admin", "a1"));
  EXPECT_TRUE(TakeCmds(*e, "bob").empty());

  auto poll = std::make_shared<FakeCall>();
  e->Online().Polls().Hold("ADMIN", poll);
  EXPECT_TRUE(e->SignIn().Logout("Admin", "a1"));
  EXPECT_FALSE(e->Online().IsOnline("admin"));
  EXPECT_FALSE(e->Online().SessionValid("admin", "a2"));
  EXPECT_EQ(poll->wakes, 1);
  EXPECT_EQ(Take(*e, "bob"), std::vector<TRecord>{OfflinePush("admin")});
}

// Presence is coalesced per login: a recipient who has not confirmed its last answer gets,
// at its next poll, the latest state of each login once, in the order a client needs.
TEST_F(Engine, PresenceIsCoalescedToTheLatestStateOfEachLogin) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS, ROLE_CHAT) VALUES (2, 'bob', 'b', 1), "
      "(3, 'eve', 'e', 1), (4, 'dan', 'd', 1)");
  auto e = MakeEngine(Options());
  Login(*e, "admin", kAdminPassword, "a");
  Login(*e, "bob", "b", "b");
  Take(*e, "admin");

  Login(*e, "eve", "e", "e");
  const auto unconfirmed = e->Pushes().TakePending("admin", checks_["admin"]);
  ASSERT_TRUE(unconfirmed);
  EXPECT_EQ(unconfirmed->Records, TArray{OnlinePush("eve")});
  // Not confirmed (the answer was lost): meanwhile bob changes his status twice, eve leaves
  // and dan comes and sets a status.
  e->Online().SetStatus("bob", usWalked);
  e->Online().SetStatus("BOB", usBusy);
  e->SignIn().Logout("eve", "e");
  Login(*e, "dan", "d", "d");
  e->Online().SetStatus("dan", usWalked);
  EXPECT_EQ(Take(*e, "admin"),
            (std::vector<TRecord>{StatusPush(usBusy, "bob"), OfflinePush("eve"), OnlinePush("dan"),
                                  StatusPush(usWalked, "dan")}));
  EXPECT_TRUE(Take(*e, "admin").empty());

  // A newcomer is told who is online, with their statuses, and nothing of who left.
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (5, 'ann', 'a')");
  e->LoadUsers();
  Login(*e, "ann", "a", "n");
  EXPECT_EQ(Take(*e, "ann"),
            (std::vector<TRecord>{OnlinePush("admin"), OnlinePush("bob"), StatusPush(usBusy, "bob"),
                                  OnlinePush("dan"), StatusPush(usWalked, "dan")}));
}

TEST_F(Engine, PushWakesThePollOutsideEveryLock) {
  auto e = MakeEngine(Options());
  Login(*e, "admin", kAdminPassword, "a1");
  auto poll = std::make_shared<FakeCall>();
  // A woken call runs again at once and calls into the engine; under an engine lock that
  // would never finish.
  std::promise<bool> reran;
  poll->on_wake = [&] {
    std::thread([&] {
      const bool valid = e->Online().SessionValid("admin", "a1");
      e->Online().Polls().Forget("ADMIN", *poll);  // as its park's end does
      reran.set_value(valid);
    }).detach();
  };
  e->Online().Polls().Hold("ADMIN", poll);
  e->Pushes().Push("admin", ClearCachePush());
  auto done = reran.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(done.get());
  EXPECT_FALSE(e->Online().Polls().Waiting("ADMIN"));  // taken by the push

  // A poll that ends late clears only itself, never the poll that replaced it.
  auto old_poll = std::make_shared<FakeCall>(), new_poll = std::make_shared<FakeCall>();
  e->Online().Polls().Hold("ADMIN", old_poll);
  e->Online().Polls().Hold("ADMIN", new_poll);
  EXPECT_FALSE(e->Online().Polls().Forget("ADMIN", *old_poll));
  e->Pushes().Push("admin", ClearCachePush());
  EXPECT_EQ(old_poll->wakes, 0);
  EXPECT_EQ(new_poll->wakes, 1);
}

// The flusher wakes a waiting poll for presence news on its own, once it is due.
TEST_F(Engine, FlusherWakesAPollThatHasPresenceNews) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (2, 'bob', 'b')");
  TEngineOptions o = Options();
  o.Presence.Tick = std::chrono::milliseconds(10);
  o.Presence.MinInterval = std::chrono::milliseconds(0);
  auto e = MakeEngine(o);
  Login(*e, "admin", kAdminPassword, "a");
  Take(*e, "admin");
  std::promise<void> woken;
  auto poll = std::make_shared<FakeCall>();
  poll->on_wake = [&] { woken.set_value(); };
  e->Online().Polls().Hold("ADMIN", poll);
  Login(*e, "bob", "b", "b");
  ASSERT_EQ(woken.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(poll->wakes, 1);
  EXPECT_EQ(TakeCmds(*e, "admin"), TCmds{TPushCommand::Online});
}

TEST_F(Engine, PushesThatCannotBeKeptAreLogged) {
  auto e = MakeEngine(Options());
  e->Pushes().Push("никто", ChatPush("admin", "x", TDateTime()));
  EXPECT_TRUE(log_->Has("никто"));
  EXPECT_FALSE(fs::exists(e->DataFolder() / "-1.msg"));

  fs::create_directory(e->DataFolder() / "1.msg");
  e->Pushes().Push("admin", ChatPush("admin", "x", TDateTime()));  // does not throw
  EXPECT_TRUE(log_->Has("1.msg"));
}

// After five wrong passwords within the window a login is closed: the next attempt is
// refused before any password check, even with the right password. Another login is not
// affected.
TEST_F(Engine, PasswordGuessingIsThrottled) {
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (2, 'bob', 'b')");
  TEngineOptions o = Options();
  o.Throttle.Block = std::chrono::seconds(1);
  auto e = MakeEngine(o);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Error([&] { Login(*e, "admin", "guess" + std::to_string(i), "s"); }),
              "Неверный пароль для пользователя \"admin\".");
  const std::string refused = Error([&] { Login(*e, "ADMIN", kAdminPassword, "s"); });
  EXPECT_EQ(refused, "Слишком много неудачных попыток входа. Повторите через 1 с.");
  EXPECT_EQ(Error([&] { e->SignIn().Second("admin", kAdminPassword, "", "s"); }), refused);
  EXPECT_TRUE(log_->Has("Вход пользователя \"admin\" закрыт на 1 с"));
  EXPECT_FALSE(log_->Has(kAdminPassword));
  EXPECT_FALSE(log_->Has("guess"));
  Login(*e, "bob", "b", "b");
}

// A flood that comes in all at once passes the throttle together; once the login is closed,
// those still waiting for their turn to hash are refused without one.
TEST_F(Engine, AFloodAtOnceHashesLittleMoreThanTheLimit) {
  // A real hash: the flood must be well under way before the first check ends.
  Sql("INSERT INTO USERS (UID, LOGIN, PASS) VALUES (2, 'bob', '" +
      HashPassword("right", TPasswordCost::Default()) + "')");
  auto e = MakeEngine(Options());
  constexpr int kTries = 32;
  std::atomic<int> wrong{0}, refused{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < kTries; ++i)
    flood.emplace_back([&, i] {
      const std::string error = Error([&] { Login(*e, "bob", "guess" + std::to_string(i), ""); });
      (error.starts_with("Неверный пароль") ? wrong : refused)++;
    });
  for (auto& t : flood) t.join();
  EXPECT_EQ(wrong + refused, kTries);
  // The limit, and at most one more per other hashing slot at work when it was reached.
  EXPECT_LE(wrong.load(),
            5 + static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) - 1);
}

// The queues hold chat messages: their folder is made 0700 even under umask 000, and the
// fall-back is this user's own folder in the temporary folder, never one another user could
// have made first.
TEST_F(Engine, DataFolderIsPrivateAndFallsBackToAPrivateTemporaryFolder) {
  const mode_t old_umask = ::umask(0);
  const char* old_tmp = std::getenv("TMPDIR");
  const std::string saved = old_tmp ? old_tmp : "";
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };

  EXPECT_EQ(MakeEngine(Options())->DataFolder(), dir_ / "Data");
  EXPECT_EQ(mode(dir_ / "Data"), fs::perms::owner_all);

  TEngineOptions o = Options();
  {
    std::ofstream blocker(dir_ / "home");  // a file where the program folder should be
  }
  o.ProgramFolder = dir_ / "home";
  const std::string mine = "talvenor-" + std::to_string(::geteuid());
  fs::create_directory(dir_ / "tmp");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  const fs::path fallback = MakeEngine(o)->DataFolder();
  // Someone else's (or anyone's) folder of that name is not taken.
  fs::create_directories(dir_ / "shared" / mine);
  fs::permissions(dir_ / "shared" / mine, fs::perms::all);
  ::setenv("TMPDIR", (dir_ / "shared").c_str(), 1);
  const fs::path refused = MakeEngine(o)->DataFolder();
  old_tmp ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
  ::umask(old_umask);

  EXPECT_EQ(fallback, dir_ / "tmp" / mine / "Data");
  EXPECT_EQ(mode(dir_ / "tmp" / mine), fs::perms::owner_all);
  EXPECT_EQ(mode(dir_ / "tmp" / mine / "Data"), fs::perms::owner_all);
  EXPECT_EQ(refused, dir_ / "home" / "Data");
  EXPECT_FALSE(fs::exists(dir_ / "shared" / mine / "Data"));
}

}  // namespace
}  // namespace talvenor::store::testing
