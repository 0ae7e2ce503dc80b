// Calls, results, exception texts, sessions and listener events over loopback.

#include <atomic>
#include <mutex>

#include "net/protocol.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

std::shared_ptr<TServerModule> MakeModule(TModuleOptions o = {}) {
  auto m = std::make_shared<TServerModule>("/$MSG", o);
  m->Register("Echo", [](TCallContext& c) { return TValue(TRecord(c.Call())); });
  m->Register("Fail", [](TCallContext& c) -> TValue {
    throw TRemoteError("Неверный пароль для пользователя \"" + c.Call().Get("user").AsText() +
                       "\".");
  });
  m->Register("Big", [](TCallContext&) { return TValue(std::string(200000, 'x')); });
  m->Register("Count", [](TCallContext& c) {
    const int n = c.Session().Get("n").AsInteger() + 1;
    c.Session().Set("n", n);
    return TValue(TRecord{{"n", n}, {"sid", TValue::String(c.Session().Id())}});
  });
  // A result put together from parts encoded beforehand.
  m->Register("Parts", [](TCallContext& c) {
    std::string out;
    EncodeRecordHeader(out, 2);
    EncodeFieldName(out, "items");
    EncodeArrayHeader(out, 2);
    out += Encode(TValue("один")) + Encode(TValue(std::string(3000, 'y')));
    EncodeFieldName(out, "n");
    EncodeTo(out, TValue(2));
    c.SetEncodedResult(std::move(out));
    return TValue("ignored");
  });
  m->Register("Bye", [](TCallContext& c) {
    c.CloseSession();
    return TValue();
  });
  return m;
}

class CallTest : public TNetFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(CallTest, ResultsAndExceptionsRoundTrip) {
  StartServer(ServerOptions(GetParam()), MakeModule());
  auto& client = NewClient();
  TClientModule msg(client, "/$MSG");

  TFunction echo("echo", TRecord{{"text", "Привет"},
                                 {"dt", TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 1)},
                                 {"bytes", TValue::Bytes(std::string("\0\1\2", 3))}});
  auto r = CallSync(msg, echo);
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(r.Value.AsRecord(), TRecord(echo));

  struct TCase {
    TFunction call;
    TCallResult::TKind kind;
    std::string text;
  } cases[] = {
      {TFunction("FAIL", TRecord{{"user", "Иванов"}}), TCallResult::TKind::Exception,
       "Неверный пароль для пользователя \"Иванов\"."},
      {TFunction("NoSuchFunction"), TCallResult::TKind::Exception,
       "Unknown function \"NoSuchFunction\"."},
  };
  for (auto& c : cases) {
    auto res = CallSync(msg, c.call);
    EXPECT_EQ(res.Kind, c.kind) << c.call.Name;
    EXPECT_EQ(res.Error, c.text);
  }

  auto parts = CallSync(msg, TFunction("Parts"));
  ASSERT_TRUE(parts.Ok()) << parts.Error;
  EXPECT_EQ(parts.Value,
            TValue(TRecord{{"items", TArray{"один", std::string(3000, 'y')}}, {"n", 2}}));

  // Large results travel deflated and come back whole.
  auto big = CallSync(msg, TFunction("Big"));
  ASSERT_TRUE(big.Ok()) << big.Error;
  EXPECT_EQ(big.Value.AsText().size(), 200000u);
  EXPECT_LT(server_->BytesOut(), 100000u);
}

INSTANTIATE_TEST_SUITE_P(TlsAndPlain, CallTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_F(TNetFixture, SessionIsIssuedCarriedAndClosedOnce) {
  TModuleOptions o;
  o.SessionLifetime = 300ms;
  auto module = MakeModule(o);
  std::mutex mu;
  std::vector<std::pair<std::string, int>> closed;  // id, value "n" at close
  module->OnSessionClose = [&](TSession& s) {
    std::lock_guard lock(mu);
    closed.emplace_back(s.Id(), s.Get("n").AsInteger());
  };
  StartServer(ServerOptions(), module);
  auto& client = NewClient();
  TClientModule a(client, "/$MSG");
  TClientModule b(client, "/$MSG");

  auto r1 = CallSync(a, TFunction("Count"));
  auto r2 = CallSync(a, TFunction("count"));
  auto r3 = CallSync(b, TFunction("Count"));
  ASSERT_TRUE(r1.Ok() && r2.Ok() && r3.Ok());
  const std::string sid = r1.Value.AsRecord().Get("sid").AsText();
  EXPECT_EQ(sid.size(), 32u);
  EXPECT_EQ(a.SessionId(), sid);
  EXPECT_EQ(r2.Value.AsRecord().Get("sid").AsText(), sid);
  EXPECT_EQ(r2.Value.AsRecord().Get("n").AsInteger(), 2);
  EXPECT_NE(r3.Value.AsRecord().Get("sid").AsText(), sid);
  EXPECT_EQ(r3.Value.AsRecord().Get("n").AsInteger(), 1);

  // Both sessions expire; each close is reported once, with its values.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(mu);
    return closed.size() >= 2;
  }));
  std::this_thread::sleep_for(1500ms);  // more sweeps must not report them again
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(closed.size(), 2u);
    for (auto& [id, n] : closed) EXPECT_EQ(n, id == sid ? 2 : 1);
  }

  // The expired id is refused; the client drops it and the call runs in a new session.
  auto r4 = CallSync(a, TFunction("Count"));
  ASSERT_TRUE(r4.Ok()) << r4.Error;
  EXPECT_EQ(r4.Value.AsRecord().Get("n").AsInteger(), 1);
  EXPECT_NE(a.SessionId(), sid);

  // A call may close its own session: the client then carries none.
  ASSERT_TRUE(CallSync(a, TFunction("Bye")).Ok());
  EXPECT_EQ(a.SessionId(), "");
  EXPECT_EQ(module->SessionCount(), 0u);
}

TEST_F(TNetFixture, AutoLoginRunsBeforeTheFirstCallOfEachSession) {
  TModuleOptions o;
  o.SessionLifetime = 300ms;
  auto module = std::make_shared<TServerModule>("/$rdgate", o);
  std::atomic<int> logins{0};
  module->Register("LogIn", [&](TCallContext& c) -> TValue {
    if (c.Call().Get("pwd").AsText() != "secret")
      throw TRemoteError("User not registered. Access Denied.");
    ++logins;
    c.Session().Set("login", true);
    return TValue();
  });
  module->Register("Get", [](TCallContext& c) -> TValue {
    if (!c.Session().Get("login").AsBoolean()) throw TRemoteError("Not logged in");
    return TValue("data");
  });
  StartServer(ServerOptions(), module);
  auto& client = NewClient();
  TClientModule gate(client, "/$rdgate");
  std::atomic<int> login_results{0};
  std::string password = "secret";
  gate.SetAutoLogin(
      [&] {
        return TFunction("LogIn", TRecord{{"user", "admin"}, {"pwd", password}});
      },
      [&](const TCallResult&) { ++login_results; });

  EXPECT_EQ(CallSync(gate, TFunction("Get")).Value.AsText(), "data");
  EXPECT_EQ(CallSync(gate, TFunction("Get")).Value.AsText(), "data");
  EXPECT_EQ(logins.load(), 1);
  // After the session expired the next call logs in again by itself.
  ASSERT_TRUE(WaitFor([&] { return module->SessionCount() == 0; }));
  EXPECT_EQ(CallSync(gate, TFunction("Get")).Value.AsText(), "data");
  EXPECT_EQ(logins.load(), 2);

  // A refused login ends the call that waited for it with the login's text.
  gate.ResetLogin();
  gate.ForgetSession();
  password = "wrong";
  auto r = CallSync(gate, TFunction("Get"));
  EXPECT_EQ(r.Kind, TCallResult::TKind::Exception);
  EXPECT_EQ(r.Error, "User not registered. Access Denied.");
  EXPECT_TRUE(WaitFor([&] { return login_results.load() == 3; }));
}

TEST_F(TNetFixture, ListenerEventsAndCounters) {
  std::atomic<int> started{0};
  std::atomic<uint64_t> total_in{0}, total_out{0};
  std::promise<void> stopped;
  TListenerEvents ev;
  ev.OnListenStart = [&] { ++started; };
  ev.OnListenStop = [&](uint64_t in, uint64_t out) {
    total_in = in;
    total_out = out;
    stopped.set_value();
  };
  StartServer(ServerOptions(), MakeModule(), ev);
  {
    auto& client = NewClient();
    TClientModule msg(client, "/$MSG");
    ASSERT_TRUE(CallSync(msg, TFunction("Echo")).Ok());
  }

  // A second listener on the same port reports its error.
  std::promise<std::string> error;
  TListenerEvents ev2;
  ev2.OnListenError = [&](const std::string& text) { error.set_value(text); };
  auto o = ServerOptions();
  o.Port = server_->Port();
  THttpServer second(o, StrandExecutor(events_.Executor()), ev2);
  EXPECT_FALSE(second.Start());
  auto f = error.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_NE(f.get().find(std::to_string(o.Port)), std::string::npos);

  server_->Stop();
  ASSERT_EQ(stopped.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(started.load(), 1);
  EXPECT_GT(total_in.load(), 0u);
  EXPECT_GT(total_out.load(), 0u);
}

}  // namespace
}  // namespace talvenor::net::test
