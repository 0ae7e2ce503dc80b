// The gateway "/$rdgate" inside the real server program, over loopback TLS, driven by raw
// gateway calls so that every tick and row is the test's own.

#include <filesystem>
#include <random>

#include "portal_fixture.h"

namespace talvenor::test {
namespace {

using TKind = net::TCallResult::TKind;

std::string Pass(const std::string& user) {
  return user == "admin" ? kAdminPassword : "pw-" + user;
}

TRecord On(const char* group, const char* user, bool admin) {
  return TRecord{{"on", true}, {"fn", group}, {"user", user}, {":admin", admin}};
}
TRecord Off(const char* group, const char* user) {
  return TRecord{{"off", true}, {"fn", group}, {"user", user}};
}

class GatewayE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->SetSetting("Settings", "UseLog", "1");
    server_->CreateStore();
    server_->Start();
    pins_ = std::make_shared<net::TMemoryPinStore>();
    AddStoreUsers(server_->Port(), pins_,
                  {{"boss", Pass("boss"), true},
                   {"ivanov", Pass("ivanov"), false},
                   {"petrov", Pass("petrov"), false},
                   {"sidorov", Pass("sidorov"), false},
                   {"guessed", Pass("guessed"), false},
                   {"Иван Петров (1)", Pass("Иван Петров (1)"), false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void TearDown() override { DrainNetwork(io_); }

  std::unique_ptr<TGateUser> User(const std::string& name) {
    return std::make_unique<TGateUser>(io_, events_, server_->Port(), pins_, name, Pass(name));
  }
  std::unique_ptr<TGateUser> LoggedIn(const std::string& name, const TValue& info = {}) {
    auto u = User(name);
    const std::string error = u->LogIn(info);
    EXPECT_EQ(error, "") << name;
    return u;
  }
  std::unique_ptr<TGateChannel> Channel() {
    return std::make_unique<TGateChannel>(io_, events_, server_->Port(), pins_);
  }
  // Every line of the server's event log so far.
  static std::string EventLog() {
    std::string all;
    const auto dir = server_->Home() / "LOG";
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec))
      all += TServerProcess::Slurp(f.path());
    return all;
  }
  static bool WaitForLog(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (EventLog().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // `from` puts a marker to `to`, and `to` fetches: what `to` had queued comes with it.
  static TValue FetchWithMarker(TGateUser& from, TGateUser& to) {
    auto put = from.StartPut({{{"to", to.Name()}, {"d", Packed(TFunction("marker"))}}});
    const net::TCallResult got = to.Get();
    EXPECT_TRUE(TGateChannel::Wait(put).Ok());
    EXPECT_TRUE(got.Ok()) << got.Error;
    EXPECT_EQ(MessagesFrom(got.Value, from.Name()).back().Name, "marker");
    return got.Value;
  }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
  // The network threads go first: what they drop may still hold the events executor.
  net::TIoThreads events_{1}, io_{1};
};

TServerProcess* GatewayE2E::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> GatewayE2E::pins_;

TEST_F(GatewayE2E, LoginIsDecidedByTheServersUsers) {
  struct TCase {
    std::string user, pwd, error;
  };
  // The resumption tickets "/$MSG" gave: each passes for its own user only.
  const auto ticket_of = [&](const std::string& user) {
    TTestClient c(server_->Port(), pins_);
    const TRecord login = c.SignIn(user, Pass(user));
    EXPECT_TRUE(c.Call("Logout", {{"user", user}}).Ok());
    return login.Get("ticket").AsText();
  };
  const std::string petrov_ticket = ticket_of("petrov");
  const std::string sidorov_ticket = ticket_of("sidorov");
  const TCase cases[] = {
      {"petrov", petrov_ticket, ""},
      {"sidorov", petrov_ticket, "Wrong password. Access Denied."},
      {"sidorov", sidorov_ticket, ""},
      {"nobody", "x", "User not registered. Access Denied."},
      {"ivanov", "wrong", "Wrong password. Access Denied."},
      {"ivanov", "PW-IVANOV", "Wrong password. Access Denied."},
      {"", "", "Username undefined."},
      {"iva:nov", "x", "Not a valid username. Use only A-Z and 0-9."},
      {":admins", "x", "Not a valid username. Use only A-Z and 0-9."},
      // Nor what no server login can be.
      {std::string(101, 'a'), "x", "Not a valid username. Use only A-Z and 0-9."},
      {"ivanov\r\nLOGGED IN", "x", "Not a valid username. Use only A-Z and 0-9."},
      {std::string("iv\0", 3), "x", "Not a valid username. Use only A-Z and 0-9."},
      {"ivanov", "pw-ivanov", ""},
      {"IVANOV", "pw-ivanov", ""},
      {"Иван Петров (1)", Pass("Иван Петров (1)"), ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.pwd);
    const net::TCallResult r = Channel()->Call(
        "LogIn", {{"user", c.user}, {"pwd", c.pwd}, {"id", TValue::String("LOGINTEST")}});
    EXPECT_EQ(r.Error, c.error);
    EXPECT_EQ(r.Ok(), c.error.empty());
  }
  EXPECT_TRUE(WaitForLog("nobody [127.0.0.1:"));
  EXPECT_NE(EventLog().find("]: INVALID LOGIN (User not Registered)"), std::string::npos);
  EXPECT_TRUE(WaitForLog("Вход ivanov"));

  // An administrator changes a password: the next login takes the new one only.
  ChangeStorePassword(server_->Port(), pins_, "petrov", "new-pass");
  auto ch = Channel();
  EXPECT_EQ(ch->Call("LogIn", {{"user", "petrov"}, {"pwd", Pass("petrov")}, {"id", "P1"}}).Error,
            "Wrong password. Access Denied.");
  EXPECT_TRUE(ch->Call("LogIn", {{"user", "petrov"}, {"pwd", "new-pass"}, {"id", "P1"}}).Ok());
  ChangeStorePassword(server_->Port(), pins_, "petrov", Pass("petrov"));
}

// A gateway login is a password guess like a sign-in: both count towards one throttle, and
// a closed login is refused on either path, even with its right password.
TEST_F(GatewayE2E, PasswordGuessingIsThrottledWithTheServersSignIns) {
  const std::string refused = "Слишком много неудачных попыток входа. Повторите через ";
  auto gate_login = [&](const std::string& user, const std::string& pwd) {
    return Channel()->Call("LogIn", {{"user", user}, {"pwd", pwd}, {"id", "GUESS"}}).Error;
  };
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(gate_login("guessed", "guess-" + std::to_string(i)),
              "Wrong password. Access Denied.");
  TTestClient msg(server_->Port(), pins_);
  const net::TCallResult fifth = msg.Call(
      "Login", {{"user", "guessed"}, {"pass", "guess-4"}, {"ver", TValue::String("1.0.0.1")}});
  EXPECT_EQ(fifth.Error, "Неверный пароль для пользователя \"guessed\".");

  EXPECT_TRUE(gate_login("guessed", Pass("guessed")).starts_with(refused));
  const net::TCallResult sixth = msg.Call(
      "Login",
      {{"user", "guessed"}, {"pass", Pass("guessed")}, {"ver", TValue::String("1.0.0.1")}});
  EXPECT_TRUE(sixth.Error.starts_with(refused)) << sixth.Error;
  EXPECT_EQ(gate_login("ivanov", Pass("ivanov")), "");

  EXPECT_TRUE(WaitForLog("Вход пользователя \"guessed\" закрыт на"));
  EXPECT_EQ(EventLog().find("guess-"), std::string::npos);
}

TEST_F(GatewayE2E, ARepeatedTickReplaysGetAndSkipsPut) {
  auto admin = LoggedIn("admin");
  auto user = LoggedIn("ivanov");
  auto put = admin->StartPut({{{"to", "ivanov"}, {"d", Packed(TFunction("m1"))}}});
  const net::TCallResult first = user->Get();
  ASSERT_TRUE(first.Ok()) << first.Error;
  ASSERT_EQ(MessagesFrom(first.Value, "admin").size(), 1u);
  EXPECT_EQ(AttestedAdmins(first.Value), std::vector<std::string>{"admin"});
  EXPECT_TRUE(TGateChannel::Wait(put).Ok());

  // The answer was lost: the same tick brings the same items again.
  const net::TCallResult again = user->GetAgain();
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again.Value, first.Value);

  // A put sent again with its tick is not applied twice; the next tick is.
  auto repeat = admin->StartPutAgain({{{"to", "ivanov"}, {"d", Packed(TFunction("m2"))}}});
  EXPECT_TRUE(TGateChannel::Wait(repeat).Ok());
  auto next = admin->StartPut({{{"to", "ivanov"}, {"d", Packed(TFunction("m3"))}}});
  const net::TCallResult second = user->Get();
  ASSERT_TRUE(second.Ok());
  const auto got = MessagesFrom(second.Value, "admin");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "m3");
  EXPECT_TRUE(TGateChannel::Wait(next).Ok());
}

TEST_F(GatewayE2E, GetWaitsForItemsAndPutWaitsForTheRecipient) {
  auto admin = LoggedIn("admin");
  auto user = LoggedIn("sidorov");
  // A "Get" with nothing queued is held, and a new item answers it at once.
  auto get = user->StartGet();
  EXPECT_EQ(get.wait_for(500ms), std::future_status::timeout);
  auto put = admin->StartPut({{{"to", "sidorov"}, {"d", Packed(TFunction("m1"))}}});
  const net::TCallResult got = TGateChannel::Wait(get);
  ASSERT_TRUE(got.Ok()) << got.Error;
  EXPECT_EQ(MessagesFrom(got.Value, "admin").size(), 1u);
  EXPECT_TRUE(TGateChannel::Wait(put).Ok());

  // A sender may run ahead of its recipient by the flow window (256 KiB): a small "Put" is
  // answered while its data still waits; one that takes the sender past the window is held
  // until the recipient fetched, and then everything arrives in order.
  put = admin->StartPut({{{"to", "sidorov"}, {"d", Packed(TFunction("m2"))}}});
  ASSERT_EQ(put.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(put.get().Ok());
  std::string big(300 << 10, '\0');
  std::mt19937 noise(7);  // random, so that packing cannot shrink it under the window
  for (char& ch : big) ch = static_cast<char>(noise());
  put = admin->StartPut(
      {{{"to", "sidorov"}, {"d", Packed(TFunction("m3", {{"bytes", TValue::Bytes(big)}}))}}});
  EXPECT_EQ(put.wait_for(500ms), std::future_status::timeout);
  const auto fetched = MessagesFrom(user->Get().Value, "admin");
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(fetched[0].Name, "m2");
  EXPECT_EQ(fetched[1].Name, "m3");
  EXPECT_TRUE(TGateChannel::Wait(put).Ok());
}

TEST_F(GatewayE2E, HostsAreAnnouncedAsTheirStoredRecordAllows) {
  const TRecord info{{"pc", "SIDOROV-PC"}};
  auto host = LoggedIn("sidorov", info);
  auto admin = LoggedIn("admin");
  auto boss = LoggedIn("boss");
  ASSERT_TRUE(
      host->PutChannel()
          .Call("User.Set", {{"RestrictAccess", true}, {"AllowUsers", TRecord{{"admin", true}}}})
          .Ok());
  ASSERT_TRUE(admin->GetChannel().Call("Control", {{"on", true}}).Ok());
  ASSERT_TRUE(boss->GetChannel().Call("Control", {{"on", true}}).Ok());
  ASSERT_TRUE(host->GetChannel().Call("Host", {{"on", true}}).Ok());
  const TValue notice = TRecord{{"in", true}, {"info", info}};
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "sidorov"), TArray{notice});
  EXPECT_TRUE(ItemsFrom(FetchWithMarker(*admin, *boss), "sidorov").empty());

  // The copy taken at the first announcement stays while the host is announced.
  ASSERT_TRUE(host->PutChannel().Call("User.Set", {{"RestrictAccess", false}}).Ok());
  ASSERT_TRUE(host->GetChannel().Call("Host", {{"on", true}}).Ok());
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "sidorov"), TArray{notice});
  EXPECT_TRUE(ItemsFrom(FetchWithMarker(*admin, *boss), "sidorov").empty());

  ASSERT_TRUE(host->GetChannel().Call("Host", {{"on", false}}).Ok());
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "sidorov"), TArray{false});
  ASSERT_TRUE(host->GetChannel().Call("Host", {{"on", true}}).Ok());
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "sidorov"), TArray{notice});
  EXPECT_EQ(ItemsFrom(boss->Get().Value, "sidorov"), TArray{notice});
}

TEST_F(GatewayE2E, ANewLoginOfTheUserEndsTheOldOneWithItsGroups) {
  auto admin = LoggedIn("admin");
  auto host = LoggedIn("ivanov");
  // A user may add an administrator to its group; the notices say who is one.
  ASSERT_TRUE(host->Put({{{"s", "desk"}, {"user", "admin"}}}).Ok());
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "ivanov"), TArray{On("desk", "ivanov", false)});
  EXPECT_EQ(ItemsFrom(host->Get().Value, "ivanov"), TArray{On("desk", "admin", true)});
  EXPECT_TRUE(WaitForLog("]: Opened \"desk\" for Control <admin>"));

  // Another channel of the same login adds a session and ends nothing.
  auto same = Channel();
  ASSERT_TRUE(same->Call("LogIn", host->LoginFields()).Ok());
  // A login under another id replaces it: the group ends, the old client is logged out.
  auto again = User("ivanov");
  ASSERT_EQ(again->LogIn(), "");
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "ivanov"), TArray{Off("desk", "ivanov")});
  EXPECT_EQ(host->Get().Error, "Logged out");
  EXPECT_EQ(same->Call("Get", {{"x", 5}}).Error, "Logged out");
}

TEST_F(GatewayE2E, DisbandingTellsEachMemberTwice) {
  auto admin = LoggedIn("admin");
  auto a = LoggedIn("ivanov");
  auto b = LoggedIn("petrov");
  ASSERT_TRUE(
      admin->Put({{{"s", "file"}, {"user", "ivanov"}}, {{"s", "file"}, {"user", "petrov"}}}).Ok());
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "admin").size(), 2u);
  EXPECT_EQ(ItemsFrom(a->Get().Value, "admin"), TArray{On("file", "admin", true)});
  EXPECT_EQ(ItemsFrom(b->Get().Value, "admin"), TArray{On("file", "admin", true)});

  ASSERT_TRUE(admin->Put({{{"uf", "file"}}}).Ok());
  EXPECT_EQ(ItemsFrom(a->Get().Value, "admin"),
            (TArray{Off("file", "admin"), Off("file", "admin")}));
  EXPECT_EQ(ItemsFrom(b->Get().Value, "admin"),
            (TArray{Off("file", "admin"), Off("file", "admin")}));
  EXPECT_EQ(ItemsFrom(admin->Get().Value, "admin"),
            (TArray{Off("file", "ivanov"), Off("file", "petrov")}));
}

TEST_F(GatewayE2E, OnlyAdministratorsExchangeAndOnlyTheGatewaySaysWhoIsOne) {
  // The user claims the right in every way a client can.
  const TRecord forged{{":admin", true}, {":admins", TRecord{{"ivanov", true}}}};
  auto user = LoggedIn("ivanov", forged);
  auto other = LoggedIn("petrov");
  auto admin = LoggedIn("admin");

  // Between two users without the right nothing passes, and no group forms.
  ASSERT_TRUE(user->Put({{{"to", "petrov"}, {"d", Packed(TFunction("hello"))}},
                         {{"s", "desk"}, {"user", "petrov"}}})
                  .Ok());
  const TValue got = FetchWithMarker(*admin, *other);
  EXPECT_TRUE(ItemsFrom(got, "ivanov").empty());
  EXPECT_EQ(AttestedAdmins(got), std::vector<std::string>{"admin"});

  // To an administrator it passes, attested as not coming from one.
  auto put = user->StartPut({{{"to", "admin"}, {"d", Packed(TFunction("hello", forged))}}});
  const net::TCallResult to_admin = admin->Get();
  EXPECT_TRUE(TGateChannel::Wait(put).Ok());
  ASSERT_EQ(MessagesFrom(to_admin.Value, "ivanov").size(), 1u);
  EXPECT_TRUE(AttestedAdmins(to_admin.Value).empty());

  // Only packed messages travel: a record would pass for one of the gateway's notices.
  EXPECT_EQ(user->Put({{{"to", "admin"}, {"d", TValue(On("desk", "admin", true))}}}).Error,
            "Message not recognized");
  EXPECT_EQ(user->Put({{{"to", "admin"}, {"d", true}}}).Error, "Message not recognized");

  // The stored record holds no password.
  const net::TCallResult params = user->PutChannel().Call("User.Get");
  ASSERT_TRUE(params.Ok());
  EXPECT_FALSE(params.Value.IsNull() || params.Value.AsRecord().Has("pwd"));
}

TEST_F(GatewayE2E, LogOutEndsOnlyTheCallersOwnLogin) {
  auto user = LoggedIn("ivanov");
  auto other = LoggedIn("petrov");
  auto admin = LoggedIn("admin");
  EXPECT_EQ(other->PutChannel().Call("LogOut", {{"user", "ivanov"}, {"pwd", "guess"}}).Error,
            "Wrong password. Access Denied.");
  // Without a password at all: refused before any check.
  EXPECT_EQ(Channel()->Call("LogOut", {{"user", "ivanov"}}).Error,
            "Вход с пустым паролем запрещён настройками сервера. Задайте пароль пользователю.");
  EXPECT_EQ(MessagesFrom(FetchWithMarker(*admin, *user), "admin").size(), 1u);

  // Its own session ends it without the password.
  EXPECT_TRUE(user->PutChannel().Call("LogOut", {{"user", "ivanov"}}).Ok());
  EXPECT_EQ(user->Get().Error, "Logged out");
  EXPECT_TRUE(WaitForLog("Выход ivanov"));
}

TEST_F(GatewayE2E, AClientThatVanishesIsLoggedOutWhenItsSessionExpires) {
  auto admin = LoggedIn("admin");
  // One channel only, so its session is the login's last.
  auto gone = Channel();
  ASSERT_TRUE(gone->Call("LogIn", {{"user", "Иван Петров (1)"},
                                   {"pwd", Pass("Иван Петров (1)")},
                                   {"id", "VANISHING"}})
                  .Ok());
  ASSERT_TRUE(admin->Put({{{"s", "desk"}, {"user", "Иван Петров (1)"}}}).Ok());
  ASSERT_EQ(ItemsFrom(gone->Call("Get", {{"x", 1}}).Value, "admin").size(), 1u);
  ASSERT_EQ(ItemsFrom(admin->Get().Value, "admin").size(), 1u);
  gone->Drop();
  gone.reset();

  // The "Get" set a 20-second lifetime; the owner hears of the end within a few polls.
  TArray items;
  for (int i = 0; i < 4 && items.empty(); ++i) items = ItemsFrom(admin->Get().Value, "admin");
  EXPECT_EQ(items, TArray{Off("desk", "Иван Петров (1)")});
  EXPECT_TRUE(WaitForLog("Иван Петров (1): Session expired"));
  EXPECT_TRUE(WaitForLog("Иван Петров (1): LOGGED OUT"));
  EXPECT_TRUE(WaitForLog("Выход Иван Петров (1)"));
}

}  // namespace
}  // namespace talvenor::test

namespace talvenor::test {
namespace {

// An administrator deletes one signed-in user and takes the chat right from another: both
// are told at once, their calls fail with the reason, and the deleted user's remote-support
// groups end.
TEST_F(GatewayE2E, ADeletedUserAndOneLosingARightAreShutOutAtOnce) {
  AddStoreUsers(server_->Port(), pins_,
                {{"leaving", Pass("leaving"), false}, {"muted", Pass("muted"), false}});
  auto leaving = std::make_unique<TTestClient>(server_->Port(), pins_);
  leaving->SignIn("leaving", Pass("leaving"));
  auto muted = std::make_unique<TTestClient>(server_->Port(), pins_);
  muted->SignIn("muted", Pass("muted"));
  // Signed in after them, the administrator holds their rows as they are now.
  auto admin_msg = std::make_unique<TTestClient>(server_->Port(), pins_);
  TDataSet users = admin_msg->SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  for (TTestClient* c : {leaving.get(), muted.get()}) c->Poll();  // presence so far

  auto admin_gate = LoggedIn("admin");
  auto host = LoggedIn("leaving");
  ASSERT_TRUE(host->Put({{{"s", "desk"}, {"user", "admin"}}}).Ok());
  EXPECT_EQ(ItemsFrom(admin_gate->Get().Value, "leaving"), TArray{On("desk", "leaving", false)});

  // Both keep polling, as their clients do, when the change comes; the poll that fails says
  // how long after the change.
  std::atomic<std::chrono::steady_clock::rep> sent{0};
  const auto poll = [&sent](TTestClient& c) {
    return std::async(std::launch::async, [&c, &sent] {
      TDateTime check;
      for (;;) {
        net::TCallResult r = c.PollCall("GetData", {{"user", c.User()}, {"check", check}});
        if (!r.Ok()) {
          const std::chrono::steady_clock::time_point at{
              std::chrono::steady_clock::duration(sent.load())};
          return std::make_pair(r, std::chrono::steady_clock::now() - at);
        }
        if (r.Value.Kind() == TValueKind::Record)
          check = r.Value.AsRecord().Get("check").AsDateTime();
      }
    });
  };
  auto leaving_poll = poll(*leaving);
  auto muted_poll = poll(*muted);
  std::this_thread::sleep_for(500ms);
  sent = std::chrono::steady_clock::now().time_since_epoch().count();

  users.TrackChanges = true;
  for (size_t r = users.RowCount(); r-- > 0;) {
    const std::string login = users.Cell(r, "LOGIN").AsText();
    if (login == "leaving") users.Delete(r);
    if (login == "muted") users.SetCell(r, "ROLE_CHAT", false);
  }
  const net::TCallResult changed = admin_msg->Call(
      "ChangeTable", {{"user", "admin"}, {"table", "USERS"}, {"data", users.ChangeSet()}});
  ASSERT_TRUE(changed.Ok()) << changed.Error;

  const struct {
    TTestClient* Client;
    std::future<std::pair<net::TCallResult, std::chrono::steady_clock::duration>>* Poll;
    const char* Text;
  } cases[] = {
      {leaving.get(), &leaving_poll, "Учетная запись удалена администратором."},
      {muted.get(), &muted_poll, "Права изменены администратором. Войдите снова."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Client->User());
    const auto [r, waited] = c.Poll->get();
    EXPECT_EQ(r.Error, c.Text);
    EXPECT_LT(waited, 5s);  // not the poll's 10 s
    EXPECT_EQ(c.Client->Call("SendText", {{"user", c.Client->User()},
                                          {"to", "admin"},
                                          {"text", "ещё здесь?"},
                                          {"dt", TDateTime::Now()}})
                  .Error,
              c.Text);
  }
  // The deleted user's group ended at the gateway, and its own calls there fail.
  EXPECT_EQ(ItemsFrom(admin_gate->Get().Value, "leaving"), TArray{Off("desk", "leaving")});
  EXPECT_EQ(host->Get().Error, "Logged out");
  // The one whose rights changed signs in again and goes on without the chat right.
  auto again = std::make_unique<TTestClient>(server_->Port(), pins_);
  EXPECT_FALSE(again->SignIn("muted", Pass("muted")).Has("ROLE_CHAT"));
}

}  // namespace
}  // namespace talvenor::test
