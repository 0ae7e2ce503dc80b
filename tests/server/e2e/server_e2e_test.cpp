// The real server program on a loopback port with TLS, driven as desktop clients drive it.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/codec.h"
#include "common/domain.h"
#include "common/program_version.h"
#include "net/pin_store.h"
#include "server/host/ping_db.h"
#include "server/store/push_records.h"
#include "server_process.h"
#include "tests/fixtures/pg_test_cluster.h"

namespace talvenor::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// On the embedded SQLite store, or on a PostgreSQL database of its own when the run names
// a test cluster.
class ServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto cluster = store::testing::TTestCluster::FromEnvironment()) {
      database_ = std::make_unique<store::testing::TTestDatabase>(
          *cluster, "talvenor_e2e_" + std::to_string(::getpid()));
      const store::TDBSettings s = database_->Settings();
      server_.SetSetting("DB", "Type", std::to_string(dbtPostgreSQL));
      server_.SetSetting("DB", "Server", s.Server);
      server_.SetSetting("DB", "Name", s.Database);
      server_.SetSetting("DB", "UserName", s.UserName);
    }
    server_.CreateStore();
    server_.Start();
  }
  TDBType StoreKind() const { return database_ ? dbtPostgreSQL : dbtSQLite; }
  std::unique_ptr<TTestClient> Client() {
    return std::make_unique<TTestClient>(server_.Port(), pins_);
  }
  static std::string ErrorOf(const net::TCallResult& r) {
    EXPECT_EQ(r.Kind, net::TCallResult::TKind::Exception) << "no error result";
    return r.Error;
  }
  // One raw HTTPS POST to "/$MSG"; the status code.
  unsigned RawPost(const std::string& body) {
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
    beast::get_lowest_layer(stream).connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_.Port()));
    stream.handshake(asio::ssl::stream_base::client);
    http::request<http::string_body> req(http::verb::post, "/$MSG", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/x-talvenor-call");
    req.body() = body;
    req.prepare_payload();
    beast::error_code ec;
    // An oversized body is answered before it is all sent, and the write then breaks off.
    http::write(stream, req, ec);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res, ec);
    return ec ? 0 : res.result_int();
  }

  std::unique_ptr<store::testing::TTestDatabase> database_;  // outlives the server
  TServerProcess server_;
  std::shared_ptr<net::TMemoryPinStore> pins_ = std::make_shared<net::TMemoryPinStore>();
};

TEST_F(ServerE2E, SignInAndTheSessionChecks) {
  auto admin = Client();
  const TRecord login = admin->SignIn("admin", kAdminPassword);
  EXPECT_EQ(login.Get("uid").AsInteger(), 1);
  EXPECT_EQ(login.Get("dbtype").AsInteger(), StoreKind());
  EXPECT_TRUE(login.Get("config1c").AsBoolean());
  EXPECT_EQ(login.Get("supportconsent").AsText(), "notify");
  EXPECT_EQ(login.Get("sid").Kind(), TValueKind::String);
  for (const char* f :
       {"ROLE_ADMIN_USERS", "ROLE_ADMIN_BASES", "users", "gusers", "bases", "gbases", "usersbases"})
    EXPECT_TRUE(login.Has(f)) << f;
  EXPECT_EQ(login.Get("users").AsDataSet().Cell(0, "PASS").AsText(), "");

  auto stranger = Client();
  EXPECT_EQ(ErrorOf(stranger->Call("SendText", {{"user", "admin"}, {"to", "x"}, {"text", "hi"}})),
            "Пользователь не вошел");
  EXPECT_EQ(ErrorOf(stranger->Call("Login", {{"user", "admin"}, {"pass", "ADMIN-PASS-1"}})),
            "Неверный пароль для пользователя \"admin\".");
  EXPECT_EQ(ErrorOf(stranger->Call("Login", {{"user", ""}, {"pass", "x"}})),
            "Не задан логин пользователя!");
  EXPECT_EQ(ErrorOf(admin->Call("Status", {{"user", "ADMIN"}, {"status", 2}})),
            "Неверное имя пользователя");
  EXPECT_TRUE(admin->Call("Status", {{"user", "admin"}, {"status", 2}}).Ok());

  // A second sign-in elsewhere: the first client is told, then its session is refused.
  auto again = Client();
  std::future<TValue> told =
      std::async(std::launch::async, [&] { return admin->WaitPush(TPushCommand::Relogin); });
  again->SignIn("admin", kAdminPassword);
  const TValue push4 = told.get();
  ASSERT_FALSE(push4.IsNull());
  EXPECT_NE(push4.AsRecord().Get("sid").AsText(), login.Get("sid").AsText());
  EXPECT_EQ(ErrorOf(admin->Call("Status", {{"user", "admin"}, {"status", 1}})),
            "Пользователь вышел");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(admin->Poll().empty());  // the old poll gets null at once, not after 10 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ServerE2E, RightsAndAutoRegistration) {
  auto user = Client();
  const TRecord login = user->SignIn("ivanov", "p1");  // unknown: registered on the spot
  EXPECT_TRUE(login.Get("ROLE_1C").AsBoolean());
  EXPECT_TRUE(login.Get("ROLE_CHAT").AsBoolean());
  EXPECT_FALSE(login.Has("ROLE_ADMIN_USERS"));
  EXPECT_FALSE(login.Has("ROLE_ADMIN_BASES"));
  EXPECT_TRUE(login.Has("1c"));
  EXPECT_TRUE(login.Has("users"));
  EXPECT_FALSE(login.Has("bases"));

  TDataSet users = login.Get("users").AsDataSet();
  users.TrackChanges = true;
  const size_t row = static_cast<size_t>(users.RowCount() - 1);
  users.SetCell(row, "ROLE_ADMIN_USERS", true);  // an attempt to grant oneself a right
  EXPECT_EQ(
      ErrorOf(user->Call("ChangeTable",
                         {{"user", "ivanov"}, {"table", "users"}, {"data", users.ChangeSet()}})),
      "Недостаточно прав для выполнения операции");
  EXPECT_EQ(ErrorOf(user->Call("ClearCache", {{"user", "ivanov"}, {"to", "admin"}})),
            "Недостаточно прав для выполнения операции");
  EXPECT_EQ(ErrorOf(user->Call("LoadHistoryMsg", {{"user", "ivanov"},
                                                  {"login1", "admin"},
                                                  {"login2", ""},
                                                  {"startdate", NoDateRangeMark()},
                                                  {"enddate", TDateTime::Now()}})),
            "Недостаточно прав для выполнения операции");
  // Nothing changed: signing in again still shows no administration right.
  auto again = Client();
  EXPECT_FALSE(again->SignIn("ivanov", "p1").Has("ROLE_ADMIN_USERS"));

  // With auto-registration off an unknown login is refused.
  server_.Stop();
  server_.SetSetting("Settings", "AutoRegUsers", "0");
  server_.Start();
  auto petrov = Client();
  EXPECT_EQ(ErrorOf(petrov->Call("Login", {{"user", "petrov"}, {"pass", "x"}})),
            "Пользователь \"petrov\" не найден.");
  EXPECT_EQ(ErrorOf(petrov->PollCall("Login2", {{"user", "ivanov"}, {"pass", "p1"}})),
            "Вход не выполнен.");
}

TEST_F(ServerE2E, PushesReachTheirUsers) {
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  auto user = Client();
  user->SignIn("ivanov", "p1");

  const TValue online = admin->WaitPush(TPushCommand::Online);
  ASSERT_FALSE(online.IsNull());
  EXPECT_EQ(online.AsRecord().Get("login").AsText(), "ivanov");
  EXPECT_FALSE(user->WaitPush(TPushCommand::Online).IsNull());  // told who was there already

  ASSERT_TRUE(user->Call("Status", {{"user", "ivanov"}, {"status", 3}}).Ok());
  const TValue status = admin->WaitPush(TPushCommand::Status);
  ASSERT_FALSE(status.IsNull());
  EXPECT_EQ(status.AsRecord().Get("status").AsInteger(), 3);

  const TDateTime sent = TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 123);
  ASSERT_TRUE(admin
                  ->Call("SendText", {{"user", "admin"},
                                      {"to", "ivanov"},
                                      {"text", "Привет 😀 [b]жирный[/b]"},
                                      {"dt", sent}})
                  .Ok());
  const TValue chat = user->WaitPush(TPushCommand::Chat);
  ASSERT_FALSE(chat.IsNull());
  EXPECT_EQ(chat.AsRecord().Get("from").AsText(), "admin");
  EXPECT_EQ(chat.AsRecord().Get("text").AsText(), "Привет 😀 [b]жирный[/b]");
  EXPECT_EQ(chat.AsRecord().Get("dt").AsDateTime(), sent);

  // An administrator adds a user: the chat user gets the new USERS table.
  TDataSet users = admin->SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  users.TrackChanges = true;
  TRow row(users.Fields.size());
  row[static_cast<size_t>(users.FieldIndex("UID"))] = 100;
  row[static_cast<size_t>(users.FieldIndex("PID"))] = 0;
  row[static_cast<size_t>(users.FieldIndex("LOGIN"))] = "sidorov";
  row[static_cast<size_t>(users.FieldIndex("PASS"))] = "s3";
  row[static_cast<size_t>(users.FieldIndex("ROLE_CHAT"))] = true;
  users.Append(row);
  ASSERT_TRUE(admin
                  ->Call("ChangeTable",
                         {{"user", "admin"}, {"table", "USERS"}, {"data", users.ChangeSet()}})
                  .Ok());
  const TValue table = user->WaitPush(TPushCommand::Table);
  ASSERT_FALSE(table.IsNull());
  EXPECT_EQ(table.AsRecord().Get("table").AsText(), "USERS");
  const TDataSet& pushed = table.AsRecord().Get("data").AsDataSet();
  bool found = false;
  for (size_t r = 0; r < pushed.RowCount(); ++r) {
    if (pushed.Cell(r, "LOGIN").AsText() == "sidorov") found = true;
    EXPECT_EQ(pushed.Cell(r, "PASS").AsText(), "");
  }
  EXPECT_TRUE(found);

  ASSERT_TRUE(admin->Call("ClearCache", {{"user", "admin"}, {"to", "ivanov"}}).Ok());
  EXPECT_FALSE(user->WaitPush(TPushCommand::ClearCache).IsNull());

  ASSERT_TRUE(user->Call("LoadHistoryMsg", {{"user", "ivanov"},
                                            {"login1", "admin"},
                                            {"login2", "ivanov"},
                                            {"startdate", NoDateRangeMark()},
                                            {"enddate", TDateTime::Now()}})
                  .Ok());
  const TValue history = user->WaitPush(TPushCommand::History);
  ASSERT_FALSE(history.IsNull());
  EXPECT_EQ(history.AsRecord().Get("data").AsDataSet().RowCount(), 1u);

  // A message for someone offline waits for his first poll.
  ASSERT_TRUE(
      admin
          ->Call("SendText", {{"user", "admin"}, {"to", "sidorov"}, {"text", "ждёт"}, {"dt", sent}})
          .Ok());
  auto late = Client();
  late->SignIn("sidorov", "s3");
  const TValue waiting = late->WaitPush(TPushCommand::Chat);
  ASSERT_FALSE(waiting.IsNull());
  EXPECT_EQ(waiting.AsRecord().Get("text").AsText(), "ждёт");

  // Those who saw ivanov online learn that he left. (The administrator, who signed in again
  // above and has not polled since, starts afresh: his next poll tells him who is online.)
  ASSERT_TRUE(user->Call("Logout", {{"user", "ivanov"}}).Ok());
  const TValue gone = late->WaitPush(TPushCommand::Offline);
  ASSERT_FALSE(gone.IsNull());
  EXPECT_EQ(gone.AsRecord().Get("logout").AsText(), "ivanov");
}

TEST_F(ServerE2E, RestartKeepsQueuedPushesAndForgetsWhoWasOnline) {
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  auto user = Client();
  user->SignIn("ivanov", "p1");
  ASSERT_TRUE(user->Call("Logout", {{"user", "ivanov"}}).Ok());
  ASSERT_TRUE(
      admin
          ->Call("SendText",
                 {{"user", "admin"}, {"to", "ivanov"}, {"text", "до"}, {"dt", TDateTime::Now()}})
          .Ok());
  EXPECT_EQ(server_.Stop(), 0);
  server_.Start();

  // Nobody is online after the restart: signing in again does not wait for an old session.
  auto admin2 = Client();
  const auto start = std::chrono::steady_clock::now();
  admin2->SignIn("admin", kAdminPassword);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  auto user2 = Client();
  user2->SignIn("ivanov", "p1");
  const TValue kept = user2->WaitPush(TPushCommand::Chat);
  ASSERT_FALSE(kept.IsNull());
  EXPECT_EQ(kept.AsRecord().Get("text").AsText(), "до");
}

// A crash in the middle of a conversation: every text the server acknowledged is in the
// history afterwards.
TEST_F(ServerE2E, AKillDuringChatLosesNoAcknowledgedText) {
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  auto user = Client();
  user->SignIn("ivanov", "p1");
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int i = 0; !stop; ++i) {
      const std::string text = "текст " + std::to_string(i);
      const net::TCallResult r = admin->Call(
          "SendText",
          {{"user", "admin"}, {"to", "ivanov"}, {"text", text}, {"dt", TDateTime::Now()}});
      if (!r.Ok()) break;
      std::lock_guard lock(mu);
      acknowledged.insert(text);
      cv.notify_all();
    }
  });
  {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 30s, [&] { return acknowledged.size() >= 40; });
  }
  server_.Kill();
  stop = true;
  sender.join();
  ASSERT_GE(acknowledged.size(), 40u);

  server_.Start();
  auto reader = Client();
  reader->SignIn("ivanov", "p1");
  ASSERT_TRUE(reader->Call("LoadHistoryMsg", {{"user", "ivanov"},
                                              {"login1", "admin"},
                                              {"login2", "ivanov"},
                                              {"startdate", NoDateRangeMark()},
                                              {"enddate", TDateTime::Now().AddDays(1)}})
                  .Ok());
  const TValue history = reader->WaitPush(TPushCommand::History);
  ASSERT_FALSE(history.IsNull());
  const TDataSet& ds = history.AsRecord().Get("data").AsDataSet();
  std::set<std::string> stored;
  for (size_t r = 0; r < ds.RowCount(); ++r) stored.insert(ds.Cell(r, "TEXT").AsBytes());
  for (const std::string& text : acknowledged) EXPECT_TRUE(stored.contains(text)) << text;
}

// A status change reaches a client whose previous presence answer was lost as the latest
// state only; after a restart nobody is online, and nothing of the earlier run comes back.
TEST_F(ServerE2E, PresenceIsCoalescedAndARestartLeavesNoneBehind) {
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  auto user = Client();
  user->SignIn("ivanov", "p1");
  ASSERT_FALSE(admin->WaitPush(TPushCommand::Online).IsNull());

  ASSERT_TRUE(user->Call("Status", {{"user", "ivanov"}, {"status", usWalked}}).Ok());
  TArray lost;
  for (int i = 0; i < 5 && lost.empty(); ++i) lost = admin->Poll(false);  // never confirmed
  EXPECT_EQ(lost, TArray{store::StatusPush(usWalked, "ivanov")});
  ASSERT_TRUE(user->Call("Status", {{"user", "ivanov"}, {"status", usBusy}}).Ok());
  EXPECT_EQ(admin->Poll(), TArray{store::StatusPush(usBusy, "ivanov")});

  // Changes nobody has fetched yet when the server stops.
  ASSERT_TRUE(user->Call("Status", {{"user", "ivanov"}, {"status", usWalked}}).Ok());
  EXPECT_EQ(server_.Stop(), 0);
  server_.Start();
  auto admin2 = Client();
  admin2->SignIn("admin", kAdminPassword);
  auto petrov = Client();
  petrov->SignIn("petrov", "p2");
  EXPECT_EQ(admin2->Poll(), TArray{store::OnlinePush("petrov")});
}

// Two edits of USERS before a client polls: it gets the newer table only, where the newer
// edit stands, and the chat around the edits in order.
TEST_F(ServerE2E, ANewerTablePushSupersedesAnOlderOneNotYetFetched) {
  auto admin = Client();
  TDataSet users = admin->SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  auto user = Client();
  user->SignIn("ivanov", "p1");
  EXPECT_EQ(user->Poll(), TArray{store::OnlinePush("admin")});

  auto say = [&](const std::string& text) {
    ASSERT_TRUE(
        admin
            ->Call("SendText",
                   {{"user", "admin"}, {"to", "ivanov"}, {"text", text}, {"dt", TDateTime::Now()}})
            .Ok());
  };
  auto edit = [&](const std::string& caption) {
    users.TrackChanges = true;
    users.SetCell(0, "CAPTION", caption);
    ASSERT_TRUE(admin
                    ->Call("ChangeTable",
                           {{"user", "admin"}, {"table", "USERS"}, {"data", users.ChangeSet()}})
                    .Ok());
    users.ClearChanges();
  };
  say("1");
  edit("v1");
  say("2");
  edit("v2");
  say("3");

  std::vector<std::string> got;
  for (const TValue& p : user->Poll()) {
    const TRecord& r = p.AsRecord();
    got.push_back(r.Has("table") ? r.Get("table").AsText() + " " +
                                       r.Get("data").AsDataSet().Cell(0, "CAPTION").AsText()
                                 : r.Get("text").AsText());
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "USERS v2", "3"}));
}

// Guessing: the sixth wrong password within a minute is refused without a check, even with
// the right password; another login is not affected; after the block the right one works.
TEST(ServerProgram, PasswordGuessingIsRefusedForAWhile) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "LoginBlockSeconds", "1");
  server.SetSetting("Settings", "UseLog", "1");
  server.Start();
  TTestClient c(server.Port(), std::make_shared<net::TMemoryPinStore>());
  auto login = [&](const char* user, const std::string& pass) {
    const net::TCallResult r =
        c.Call("Login", {{"user", user}, {"pass", pass}, {"ver", TValue::String("1.0.0.1")}});
    return r.Ok() ? std::string("ok") : r.Error;
  };
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(login("admin", "guess-" + std::to_string(i)),
              "Неверный пароль для пользователя \"admin\".");
  EXPECT_EQ(login("admin", kAdminPassword),
            "Слишком много неудачных попыток входа. Повторите через 1 с.");
  EXPECT_EQ(login("ivanov", "p1"), "ok");
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(login("admin", kAdminPassword), "ok");

  EXPECT_EQ(server.Stop(), 0);
  std::string log;
  for (const auto& e : fs::directory_iterator(server.Home() / "LOG"))
    log += TServerProcess::Slurp(e.path());
  EXPECT_NE(log.find("Вход пользователя \"admin\" закрыт на 1 с"), std::string::npos) << log;
  EXPECT_EQ(log.find("guess-"), std::string::npos);
}

// Repeated sign-ins wait 3.5 s for the earlier client, parked: with every worker's worth of
// them waiting, other calls are still answered at once.
TEST(ServerProgram, RepeatedSignInsHoldNoWorker) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Server", "Threads", "2");
  server.SetSetting("Settings", "UseLog", "1");
  server.Start();
  auto pins = std::make_shared<net::TMemoryPinStore>();
  TTestClient first(server.Port(), pins);
  first.SignIn("admin", kAdminPassword);
  auto signed_in = [&] {
    std::string log;
    for (const auto& e : fs::directory_iterator(server.Home() / "LOG"))
      log += TServerProcess::Slurp(e.path());
    int n = 0;
    for (size_t at = log.find("Вход пользователя \"admin\""); at != std::string::npos;
         at = log.find("Вход пользователя \"admin\"", at + 1))
      ++n;
    return n;
  };

  constexpr int kAgain = 4;
  std::vector<std::unique_ptr<TTestClient>> again;
  std::vector<std::future<net::TCallResult>> logins;
  for (int i = 0; i < kAgain; ++i) {
    again.push_back(std::make_unique<TTestClient>(server.Port(), pins));
    logins.push_back(again.back()->CallAsync(
        "Login",
        {{"user", "admin"}, {"pass", kAdminPassword}, {"ver", TValue::String("1.0.0.1")}}));
  }
  // Each of them has passed its checks (and waits) once the log has its sign-in. The first
  // client is told of the latest of them (a newer sign-in's notice takes an older one's
  // place).
  for (int i = 0; i < 200 && signed_in() < 1 + kAgain; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(signed_in(), 1 + kAgain);
  bool told = false;
  for (int i = 0; i < 10 && !told; ++i)
    for (const TValue& p : first.Poll())
      told = told || store::PushCommandOf(p) == TPushCommand::Relogin;
  EXPECT_TRUE(told);

  TTestClient other(server.Port(), pins);
  EXPECT_TRUE(other.Call("Ping").Ok());
  EXPECT_TRUE(other.Call("UserList").Ok());
  for (auto& f : logins) EXPECT_NE(f.wait_for(0s), std::future_status::ready);
  for (auto& f : logins) {
    const net::TCallResult r = f.get();
    EXPECT_TRUE(r.Ok()) << r.Error;
  }
}

TEST_F(ServerE2E, BadRequestsFailAloneAndTheLogSaysSo) {
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  EXPECT_EQ(RawPost("this is not a call"), 400u);
  EXPECT_EQ(RawPost(Encode(TValue(TArray{1, 2, 3}))), 400u);
  EXPECT_EQ(RawPost(std::string(70u << 20, 'x')), 413u);
  EXPECT_TRUE(admin->Call("Ping").Ok());
  EXPECT_TRUE(admin->Call("UserList").Ok());
  EXPECT_EQ(ErrorOf(admin->Call("NoSuchFunction")), "Unknown function \"NoSuchFunction\".");
}

TEST_F(ServerE2E, StatusPageHelpAndClientUpdate) {
  // The status page answers exactly "/".
  auto get = [&](const std::string& target) {
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
    beast::get_lowest_layer(stream).connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_.Port()));
    stream.handshake(asio::ssl::stream_base::client);
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(stream, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(stream, buf, res);
    return std::make_pair(res.result_int(), res.body());
  };
  const auto [status, page] = get("/");
  EXPECT_EQ(status, 200u);
  EXPECT_TRUE(page.starts_with("<HTML><BODY>Talvenor Control started!<br><a href=")) << page;
  EXPECT_TRUE(page.ends_with("</BODY></HTML>")) << page;
  EXPECT_EQ(get("/index.html").first, 404u);

  auto c = Client();
  EXPECT_EQ(ErrorOf(c->Call("GetHelp")), "На сервере не найден файл справки!");
  std::ofstream(server_.Home() / "Talvenor Control.chm", std::ios::binary)
      << std::string("ITSF\0\1", 6);
  const net::TCallResult help = c->Call("gethelp");
  ASSERT_TRUE(help.Ok()) << help.Error;
  EXPECT_EQ(help.Value.AsRecord().Get("help").AsBytes(), std::string("ITSF\0\1", 6));
  EXPECT_EQ(help.Value.AsRecord().Get("name").AsText(), "Talvenor Control.chm");
  // The HTML help, which any desktop opens, comes first; its name tells the client so.
  std::ofstream(server_.Home() / "Talvenor Control.html") << "<!DOCTYPE html><title>x</title>";
  const net::TCallResult html = c->Call("GetHelp");
  ASSERT_TRUE(html.Ok()) << html.Error;
  EXPECT_EQ(html.Value.AsRecord().Get("help").AsBytes(), "<!DOCTYPE html><title>x</title>");
  EXPECT_EQ(html.Value.AsRecord().Get("name").AsText(), "Talvenor Control.html");

  // A client program in the home folder is offered to older clients only. Any program of
  // ours carries the version; the server's own file stands in for the client's here.
  fs::copy_file(ServerProgram(), server_.Home() / "talvenor-host");
  const std::string current = ProductVersion();
  struct {
    std::string ver;
    bool offered;
  } cases[] = {{"0.9.0.0", true}, {current, false}, {current + ".5", false}, {"x.1", false}};
  for (const auto& k : cases) {
    auto client = Client();
    const net::TCallResult r = client->Call(
        "Login", {{"user", "admin"}, {"pass", kAdminPassword}, {"ver", TValue::String(k.ver)}});
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Value.AsRecord().Has("newverhost"), k.offered) << k.ver;
    if (k.offered) {
      EXPECT_EQ(r.Value.AsRecord().Get("newver").AsText(), current);
      EXPECT_EQ(r.Value.AsRecord().Get("newverhost").AsBytes().size(),
                fs::file_size(ServerProgram()));
      EXPECT_FALSE(r.Value.AsRecord().Has("uid"));
      // The client updates first: it is not signed in meanwhile.
      EXPECT_EQ(ErrorOf(client->PollCall("Login2", {{"user", "admin"}, {"pass", kAdminPassword}})),
                "Вход не выполнен.");
    }
    client->Call("Logout", {{"user", "admin"}});  // so that the next sign-in need not wait
  }
}

// The IB server ping: a hidden IB on a host that answers comes back, a visible one on a host
// that cannot be found goes, and the administrator's client gets the new tables.
TEST(ServerProgram, PingShowsAndHidesIBs) {
  if (auto why = TIcmpPinger::Unavailable()) GTEST_SKIP() << "no raw sockets here: " << *why;
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "UsePing", "1");
  server.SetSetting("Settings", "PingInterval", "1");
  server.Start();
  TTestClient admin(server.Port(), std::make_shared<net::TMemoryPinStore>());
  TDataSet bases = admin.SignIn("admin", kAdminPassword).Get("bases").AsDataSet();
  bases.TrackChanges = true;
  auto add = [&](int uid, const char* host, bool showing) {
    TRow row(bases.Fields.size());
    auto set = [&](const char* f, TValue v) {
      row[static_cast<size_t>(bases.FieldIndex(f))] = std::move(v);
    };
    set("UID", uid);
    set("PID", 0);
    set("CAPTION", std::string("IB ") + host);
    set("TYPE", 6);
    set("P1C_83_TYPE", 1);
    set("P1C_8_SERVER", host);
    set("P1C_8_IB", "trade");
    set("AUTO_HIDE", true);
    set("SHOWING", showing);
    bases.Append(row);
  };
  add(1, "127.0.0.1:1541", false);  // a port after the name must not hide a live server
  add(2, "no-such-host.invalid", true);
  ASSERT_TRUE(
      admin
          .Call("ChangeTable", {{"user", "admin"}, {"table", "BASES"}, {"data", bases.ChangeSet()}})
          .Ok());
  std::map<int, bool> showing;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end &&
         !(showing[1] && showing.count(2) && !showing[2])) {
    for (const TValue& p : admin.Poll()) {
      const TRecord& r = p.AsRecord();
      if (r.Get(kPushCmd).AsInteger() != PushCode(TPushCommand::Table) ||
          r.Get("table").AsText() != "BASES")
        continue;
      const TDataSet& ds = r.Get("data").AsDataSet();
      for (size_t i = 0; i < ds.RowCount(); ++i)
        showing[ds.Cell(i, "UID").AsInteger()] = ds.Cell(i, "SHOWING").AsBoolean();
    }
  }
  EXPECT_TRUE(showing[1]);
  ASSERT_TRUE(showing.count(2));
  EXPECT_FALSE(showing[2]);
}

TEST(ServerProgram, MissingStoreStopsTheStart) {
  TServerProcess server;
  std::string out;
  EXPECT_NE(server.RunToEnd({"--headless"}, &out), 0);
  EXPECT_NE(out.find("Базы данных не существует!\r\nСоздайте базу данных для начала работы."),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(server.Home() / "DB.sqlite"));

  ASSERT_EQ(server.RunToEnd({"--create-db"}, &out), 0) << out;
  EXPECT_NE(out.find("Информационная база данных успешно создана!\r\n"
                     "Для входа в приложении Host используйте пользователя:\r\n"
                     "Логин: admin\r\nПароль: Admin-Pass-1"),
            std::string::npos)
      << out;
  EXPECT_NE(server.RunToEnd({"--create-db"}, &out), 0);  // it exists now
}

// Every call that carries a login refuses one no user can have, and nothing of it is kept.
// A refusal by the store reaches the client as the function's own text, while the log has
// the driver's.
TEST(ServerProgram, AbsurdLoginsAreRefusedAndStoreErrorsStayInTheLog) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "UseLog", "1");
  server.Start();
  const auto pins = std::make_shared<net::TMemoryPinStore>();
  TTestClient admin(server.Port(), pins);
  const TRecord signed_in = admin.SignIn("admin", kAdminPassword);

  const struct {
    const char* Name;
    TValue Login;
  } cases[] = {
      {"5000 letters", std::string(5000, 'a')}, {"a megabyte", std::string(1 << 20, 'b')},
      {"NUL", std::string("nul\0x", 5)},        {"line break", "admin\r\nforged"},
      {"not UTF-8", TValue::String("a\xFF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestClient stranger(server.Port(), pins);
    const net::TCallResult login =
        stranger.Call("Login", {{"user", c.Login}, {"pass", "p"}, {"ver", TValue::String("1.0")}});
    EXPECT_EQ(login.Error.rfind("Недопустимый логин: ", 0), 0u) << login.Error;
    const TRecord calls[] = {
        {{"user", "admin"}, {"to", c.Login}, {"text", "x"}, {"dt", TDateTime::Now()}},
        {{"user", "admin"}, {"to", c.Login}},
        {{"user", "admin"},
         {"login1", c.Login},
         {"login2", ""},
         {"startdate", NoDateRangeMark()},
         {"enddate", TDateTime::Now()}},
    };
    const char* names[] = {"SendText", "ClearCache", "LoadHistoryMsg"};
    for (size_t i = 0; i < 3; ++i) {
      const net::TCallResult r = admin.Call(names[i], calls[i]);
      EXPECT_EQ(r.Error.rfind("Недопустимый логин: ", 0), 0u) << names[i] << ": " << r.Error;
    }
  }
  const net::TCallResult list = admin.Call("UserList");
  ASSERT_TRUE(list.Ok());
  EXPECT_EQ(list.Value.AsRecord().Get("users").AsText(), "admin\r\n");
  EXPECT_EQ(list.Value.AsRecord().Get("hidden").AsText(), "");

  // A new user without LOGIN: the store refuses the row.
  TDataSet users = signed_in.Get("users").AsDataSet();
  users.TrackChanges = true;
  TRow row(users.Fields.size());
  row[static_cast<size_t>(users.FieldIndex("UID"))] = 100;
  row[static_cast<size_t>(users.FieldIndex("PID"))] = 0;
  users.Append(row);
  const net::TCallResult refused = admin.Call(
      "ChangeTable", {{"user", "admin"}, {"table", "USERS"}, {"data", users.ChangeSet()}});
  EXPECT_EQ(refused.Error, "Данные не добавлены в информационную базу");

  EXPECT_EQ(server.Stop(), 0);
  std::string log;
  for (const auto& e : fs::directory_iterator(server.Home() / "LOG"))
    log += TServerProcess::Slurp(e.path());
  // The driver's text with its statement, but not the values bound to it (they may be
  // passwords).
  const size_t line = log.find("; ChangeTable: ");
  ASSERT_NE(line, std::string::npos) << log;
  const std::string entry = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(entry.find("NOT NULL constraint failed: USERS.LOGIN"), std::string::npos) << entry;
  EXPECT_NE(entry.find("INSERT INTO USERS"), std::string::npos) << entry;
  EXPECT_EQ(entry.find(":p0="), std::string::npos) << entry;
  EXPECT_EQ(log.find("bbbbbbbb"), std::string::npos);  // no refused login is logged either
  EXPECT_EQ(log.find("forged"), std::string::npos);
}

TEST(ServerProgram, EventLogLines) {
  TServerProcess server;
  server.CreateStore();
  server.SetSetting("Settings", "UseLog", "1");
  server.Start();
  { TTestClient(server.Port(), std::make_shared<net::TMemoryPinStore>()).Call("Ping"); }
  EXPECT_EQ(server.Stop(), 0);
  std::string log;
  for (const auto& e : fs::directory_iterator(server.Home() / "LOG"))
    log += TServerProcess::Slurp(e.path());
  EXPECT_NE(log.find("; Listen start...\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("; Listen stop... Total data IN: "), std::string::npos) << log;
  EXPECT_NE(log.find(" Kb Total data OUT: "), std::string::npos) << log;
}

}  // namespace
}  // namespace talvenor::test
