// Floods of calls without a session, from one address and from many, against a small
// session table: signed-in sessions are never pushed out, a real sign-in goes through at
// once during and after the flood, and calls that need no session leave none behind.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "common/codec.h"
#include "net/protocol.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr const char* kPassword = "right";

// A plain-HTTP caller on one kept-alive connection from a chosen loopback address, sending
// exactly the session it is told to (a third party's flood tool would do the same).
class TRawCaller {
 public:
  struct TAnswer {
    unsigned Status = 0;
    bool NamesSession = false;  // the answer has the session header
    std::string Session;
    bool Exception = false;
  };

  TRawCaller(uint16_t port, const std::string& local) : socket_(io_) {
    socket_.open(tcp::v4());
    socket_.bind(tcp::endpoint(asio::ip::make_address(local), 0));
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }

  TAnswer Call(const TFunction& fn, const std::string& session = {}) {
    http::request<http::string_body> req(http::verb::post, "/$MSG", 11);
    req.set(http::field::host, "x");
    req.set(http::field::content_type, std::string(kCallContentType));
    if (!session.empty()) req.set(std::string(kSessionHeader), session);
    req.body() = Encode(TValue(fn));
    req.prepare_payload();
    http::write(socket_, req);
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res);
    TAnswer a;
    a.Status = res.result_int();
    const auto it = res.find(std::string(kSessionHeader));
    a.NamesSession = it != res.end();
    if (a.NamesSession) a.Session = std::string(it->value());
    a.Exception = res[std::string(kResultHeader)] == "exception";
    return a;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

TFunction Login(const std::string& user, const std::string& pass) {
  return TFunction("Login", TRecord{{"user", user}, {"pass", pass}});
}

class SessionFloodTest : public TNetFixture {
 protected:
  void Start(TModuleOptions o) {
    auto m = std::make_shared<TServerModule>("/$MSG", o);
    m->Register(
        "Ping", [](TCallContext&) { return TValue(); }, TSessionUse::Stateless);
    // Keeps state, never signs in: the kind of call a flood can make sessions with.
    m->Register("Note", [](TCallContext& c) {
      c.Session().Set("note", 1);
      return TValue();
    });
    m->Register("Login", [](TCallContext& c) -> TValue {
      if (c.Call().Get("pass").AsText() != kPassword) throw TRemoteError("Wrong password.");
      c.Session().Set("user", c.Call().Get("user").AsText());
      c.SetSessionSignedIn(true);
      return TValue();
    });
    m->Register("Logout", [](TCallContext& c) {
      c.SetSessionSignedIn(false);
      return TValue();
    });
    m->OnSessionClose = [this](TSession& s) {
      ++closed_;
      if (!s.Get("user").IsNull()) ++signed_in_closed_;
    };
    StartServer(ServerOptions(false), m);
  }

  // Signs in on a new session from `local`; the session's id, empty when refused.
  std::string SignIn(const std::string& local, const std::string& user) {
    TRawCaller c(server_->Port(), local);
    const auto a = c.Call(Login(user, kPassword));
    EXPECT_EQ(a.Status, 200u);
    EXPECT_FALSE(a.Exception);
    return a.Session;
  }

  std::atomic<int> closed_{0}, signed_in_closed_{0};
};

TEST_F(SessionFloodTest, CallsWithoutSessionStateLeaveNone) {
  TModuleOptions o;
  o.MaxSessions = 50;
  Start(o);
  TRawCaller flood(server_->Port(), "127.0.0.1");
  struct TCase {
    const char* name;
    TFunction call;
    bool exception;
  } cases[] = {
      {"stateless function", TFunction("Ping"), false},
      {"refused sign-in", Login("someone", "wrong"), true},
      {"unknown function", TFunction("NoSuchFunction"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 300; ++i) {
      const auto a = flood.Call(c.call);
      ASSERT_EQ(a.Status, 200u);
      EXPECT_EQ(a.Exception, c.exception);
      // A client that signed in on another call meanwhile keeps its session.
      ASSERT_FALSE(a.NamesSession) << a.Session;
    }
    EXPECT_EQ(module_->SessionCount(), 0u);
  }

  // With a session, a stateless call keeps it alive and names it as before.
  const std::string sid = SignIn("127.0.0.1", "user");
  ASSERT_EQ(sid.size(), 32u);
  const auto ping = flood.Call(TFunction("Ping"), sid);
  EXPECT_EQ(ping.Session, sid);
  // A refused sign-in in a session the client carries leaves that session alone.
  const auto refused = flood.Call(Login("user", "wrong"), sid);
  EXPECT_TRUE(refused.Exception);
  EXPECT_EQ(refused.Session, sid);
  EXPECT_EQ(module_->SessionCount(), 1u);
  EXPECT_EQ(signed_in_closed_.load(), 0);
}

TEST_F(SessionFloodTest, NewSessionsGiveWayAndSignedInOnesNever) {
  TModuleOptions o;
  o.MaxSessions = 40;
  o.MaxNewSessionsPerAddress = 4;
  o.SessionLifetime = 60s;
  Start(o);

  // Signed-in sessions from several addresses take most of the table.
  std::vector<std::string> users;
  for (int i = 0; i < 12; ++i)
    users.push_back(SignIn("127.0.0." + std::to_string(1 + i % 3), "user" + std::to_string(i)));

  // Floods of sessions that never sign in: from the users' own address and from many.
  int made = 0;
  struct TFlood {
    const char* name;
    std::vector<std::string> addresses;
  } floods[] = {
      {"one address", {"127.0.0.1"}},
      {"many addresses", {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4", "127.0.1.5"}},
  };
  for (const auto& f : floods) {
    SCOPED_TRACE(f.name);
    std::vector<std::unique_ptr<TRawCaller>> callers;
    for (const auto& a : f.addresses)
      callers.push_back(std::make_unique<TRawCaller>(server_->Port(), a));
    for (int i = 0; i < 200; ++i) {
      const auto a = callers[i % callers.size()]->Call(TFunction("Note"));
      ASSERT_EQ(a.Status, 200u);
      ASSERT_EQ(a.Session.size(), 32u);
      ++made;
      ASSERT_LE(module_->SessionCount(), o.MaxSessions);
      // A real user signs in at once, from the flood's address as from another.
      if (i % 50 == 49) {
        users.push_back(SignIn(f.addresses[0], "during" + std::to_string(i)));
        users.push_back(SignIn("127.0.2.1", "other" + std::to_string(i)));
      }
    }
    EXPECT_LE(module_->NewSessionCount(), 4u * f.addresses.size());
  }
  // Every newcomer that gave way was reported closed once; no signed-in session was.
  EXPECT_EQ(closed_.load(), made - static_cast<int>(module_->NewSessionCount()));
  EXPECT_EQ(signed_in_closed_.load(), 0);
  TRawCaller check(server_->Port(), "127.0.0.9");
  for (const auto& sid : users) EXPECT_EQ(check.Call(TFunction("Note"), sid).Status, 200u);

  // A table of signed-in sessions only: a new one is refused, not one of them pushed out.
  while (module_->SessionCount() < o.MaxSessions || module_->NewSessionCount() > 0)
    users.push_back(SignIn("127.0.0.8", "fill"));
  EXPECT_EQ(module_->NewSessionCount(), 0u);
  const auto full = check.Call(TFunction("Note"));
  EXPECT_EQ(full.Status, 503u);
  EXPECT_EQ(signed_in_closed_.load(), 0);
  // Signing out makes a session a newcomer again: it gives way to the next one.
  ASSERT_EQ(check.Call(TFunction("Logout"), users[0]).Status, 200u);
  EXPECT_EQ(check.Call(TFunction("Note")).Status, 200u);
  EXPECT_EQ(check.Call(TFunction("Note"), users[0]).Status, kStatusSessionLost);
}

TEST_F(SessionFloodTest, NewSessionsLiveBriefly) {
  TModuleOptions o;
  o.NewSessionLifetime = 200ms;
  o.SessionLifetime = 60s;
  Start(o);
  const std::string user = SignIn("127.0.0.1", "user");
  TRawCaller flood(server_->Port(), "127.0.0.2");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(flood.Call(TFunction("Note")).Status, 200u);
  ASSERT_TRUE(WaitFor([&] { return module_->NewSessionCount() == 0; }));
  EXPECT_EQ(module_->SessionCount(), 1u);
  EXPECT_EQ(flood.Call(TFunction("Note"), user).Status, 200u);
}

}  // namespace
}  // namespace talvenor::net::test
