// Resumption tickets against the real server: what a ticket signs in as, and everything that
// refuses one.
#include <chrono>

#include "common/secret.h"
#include "server/store/resume_ticket.h"
#include "server_process.h"

namespace talvenor::test {
namespace {

constexpr const char* kRefused = "Сессия устарела, войдите с паролем.";

class TicketE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetSetting("Settings", "LoginBlockSeconds", "1");
    server_.SetSetting("Settings", "UseLog", "1");
    server_.CreateStore();
    server_.Start();
  }
  std::unique_ptr<TTestClient> Client() {
    return std::make_unique<TTestClient>(server_.Port(), pins_);
  }
  // Login and Login2 with `ticket`: "ok", or the first error.
  std::string SignInWith(const std::string& user, const std::string& ticket) {
    auto c = Client();
    const net::TCallResult r = c->Call(
        "Login", {{"user", user}, {"ticket", TValue::String(ticket)}, {"ver", TValue::String("1.0.0.1")}});
    if (!r.Ok()) return r.Error;
    if (r.Value.AsRecord().Has("ticket")) return "a ticket sign-in was given another ticket";
    const net::TCallResult r2 =
        c->PollCall("Login2", {{"user", user}, {"ticket", TValue::String(ticket)}});
    return r2.Ok() ? "ok" : r2.Error;
  }
  std::string TicketOf(const std::string& user, const std::string& pass) {
    return Client()->SignIn(user, pass).Get("ticket").AsText();
  }
  // The server's own key, as the test can read it (the server runs with this config folder).
  store::TTicketKey ServerKey() {
    const TSecretBox box(server_.Home() / "config" / "talvenor" / "secret.key");
    return store::LoadTicketKey(server_.Home() / "tickets.key", box);
  }
  // An administrator's change of one column of user `login`.
  void ChangeUser(const std::string& login, const char* column, TValue value) {
    auto admin = Client();
    TDataSet users = admin->SignIn("admin", kAdminPassword).Get("users").AsDataSet();
    users.TrackChanges = true;
    for (size_t row = 0; row < static_cast<size_t>(users.RowCount()); ++row)
      if (users.Cell(row, "LOGIN").AsText() == login) users.SetCell(row, column, std::move(value));
    const net::TCallResult r = admin->Call(
        "ChangeTable", {{"user", "admin"}, {"table", "users"}, {"data", users.ChangeSet()}});
    ASSERT_TRUE(r.Ok()) << r.Error;
  }

  TServerProcess server_;
  std::shared_ptr<net::TMemoryPinStore> pins_ = std::make_shared<net::TMemoryPinStore>();
};

TEST_F(TicketE2E, ATicketSignsInAsThePasswordWouldUntilSomethingEndsIt) {
  const std::string admin = TicketOf("admin", kAdminPassword);
  const std::string ivanov = TicketOf("ivanov", "p1");  // registered on the spot
  const std::string petrov = TicketOf("petrov", "p2");
  ASSERT_FALSE(admin.empty());
  EXPECT_EQ(SignInWith("admin", admin), "ok");
  EXPECT_EQ(SignInWith("ADMIN", admin), "ok");  // logins without regard to case

  std::string flipped = admin;
  flipped[flipped.size() / 2] ^= 1;
  const auto now = std::chrono::system_clock::now();
  const auto at = [](auto t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  };
  const store::TTicketKey key = ServerKey();
  const std::string made_here = key.Make({1, 0, at(now + std::chrono::hours(1))});
  const std::string expired = key.Make({1, 0, at(now - std::chrono::seconds(1))});
  struct TCase {
    const char* name;
    std::string user, ticket, outcome;
  } cases[] = {
      {"made with the server's key", "admin", made_here, "ok"},
      {"expired", "admin", expired, kRefused},
      {"forged", "admin", flipped, kRefused},
      {"another user's", "admin", ivanov, kRefused},
      {"not a ticket", "admin", "password", kRefused},
  };
  for (const TCase& c : cases) EXPECT_EQ(SignInWith(c.user, c.ticket), c.outcome) << c.name;

  // A new password, new rights, a deletion: the user's tickets end with the change.
  ChangeUser("ivanov", "PASS", TValue::Text("p1-new"));
  EXPECT_EQ(SignInWith("ivanov", ivanov), kRefused);
  EXPECT_EQ(SignInWith("ivanov", TicketOf("ivanov", "p1-new")), "ok");
  const std::string before_rights = TicketOf("ivanov", "p1-new");
  ChangeUser("ivanov", "ROLE_CHAT", false);
  EXPECT_EQ(SignInWith("ivanov", before_rights), kRefused);
  // Others keep theirs.
  EXPECT_EQ(SignInWith("petrov", petrov), "ok");

  // A restart keeps them; a replaced key file ends them all.
  server_.Stop();
  server_.Start();
  EXPECT_EQ(SignInWith("petrov", petrov), "ok");
  server_.Stop();
  fs::remove(server_.Home() / "tickets.key");
  server_.Start();
  EXPECT_EQ(SignInWith("petrov", petrov), kRefused);
  EXPECT_EQ(SignInWith("admin", admin), kRefused);

  // Tickets never reach the log.
  server_.Stop();
  std::string log;
  for (const auto& e : fs::directory_iterator(server_.Home() / "LOG"))
    log += TServerProcess::Slurp(e.path());
  for (const std::string& t : {admin, ivanov, petrov, made_here})
    EXPECT_EQ(log.find(t.substr(3)), std::string::npos);
}

TEST_F(TicketE2E, BadTicketsAreThrottledAndTicketsCanBeTurnedOff) {
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(SignInWith("admin", "t1.guess-" + std::to_string(i)), kRefused);
  const std::string throttled = SignInWith("admin", "t1.guess");
  EXPECT_NE(throttled.find("Слишком много неудачных попыток входа"), std::string::npos)
      << throttled;

  server_.Stop();
  server_.SetSetting("Settings", "TicketDays", "0");
  server_.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the block
  EXPECT_EQ(TicketOf("admin", kAdminPassword), "");
  EXPECT_EQ(SignInWith("admin", ServerKey().Make({1, 0, 1LL << 40})), kRefused);
}

}  // namespace
}  // namespace talvenor::test
