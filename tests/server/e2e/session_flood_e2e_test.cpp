// The real server under a flood of calls without a session, from another address and from
// the real users' own: users sign in and chat during it and after it.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <map>

#include "common/codec.h"
#include "net/pin_store.h"
#include "net/protocol.h"
#include "server_process.h"

namespace talvenor::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Sends `calls` one after another on one kept-alive TLS connection from `local`, none of
// them with a session, as a flood tool would; counts the answers by status.
void Flood(uint16_t port, const std::string& local, const std::vector<std::string>& calls,
           int rounds, std::map<unsigned, int>& statuses) {
  asio::io_context io;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  beast::ssl_stream<asio::ip::tcp::socket> s(io, ctx);
  s.next_layer().open(asio::ip::tcp::v4());
  s.next_layer().bind(asio::ip::tcp::endpoint(asio::ip::make_address(local), 0));
  s.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  s.handshake(asio::ssl::stream_base::client);
  beast::flat_buffer buf;
  for (int i = 0; i < rounds; ++i) {
    http::request<http::string_body> req(http::verb::post, "/$MSG", 11);
    req.set(http::field::host, "x");
    req.set(http::field::content_type, std::string(net::kCallContentType));
    req.body() = calls[i % calls.size()];
    req.prepare_payload();
    http::write(s, req);
    http::response<http::string_body> res;
    http::read(s, buf, res);
    ++statuses[res.result_int()];
  }
}

TEST(SessionFloodE2E, UsersSignInAndChatDuringAndAfterAFlood) {
  TServerProcess server;
  // Wrong passwords from the users' own address would close it to guessing by design; the
  // flood here is about the session table.
  server.SetSetting("Settings", "LoginFailuresPerAddress", "0");
  server.CreateStore();
  server.Start();
  auto pins = std::make_shared<net::TMemoryPinStore>();

  // Every kind of call a peer without a password can make: stateless ones, refused
  // sign-ins, and calls that need a session they do not have.
  const std::vector<std::string> calls = {
      Encode(TValue(TFunction("Ping"))),
      Encode(TValue(TFunction("UserList"))),
      Encode(TValue(TFunction("Login", TRecord{{"user", "admin"}, {"pass", "guess"}}))),
      Encode(TValue(TFunction("GetData", TRecord{{"user", "admin"}, {"check", 0}}))),
      Encode(TValue(TFunction("SendText", TRecord{{"user", "admin"}, {"to", "x"}}))),
      Encode(TValue(TFunction("Logout", TRecord{{"user", "admin"}}))),
  };
  const struct {
    const char* local;
    int connections;
  } floods[] = {{"127.0.0.2", 3}, {"127.0.0.1", 3}};
  std::vector<std::map<unsigned, int>> statuses(6);
  std::vector<std::thread> threads;
  int n = 0;
  for (const auto& f : floods)
    for (int c = 0; c < f.connections; ++c, ++n)
      threads.emplace_back(
          [&, n, local = f.local] { Flood(server.Port(), local, calls, 400, statuses[n]); });

  // Users sign in while the flood runs ...
  auto alice = std::make_unique<TTestClient>(server.Port(), pins);
  auto bob = std::make_unique<TTestClient>(server.Port(), pins);
  alice->SignIn("alice", "Alice-1");
  bob->SignIn("bob", "Bob-1");
  for (auto& t : threads) t.join();
  for (const auto& s : statuses) {
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.begin()->first, 200u);
  }

  // ... and after it, and they chat.
  auto alice2 = std::make_unique<TTestClient>(server.Port(), pins);
  alice2->SignIn("alice", "Alice-1");
  ASSERT_TRUE(
      alice2->Call("SendText", {{"user", "alice"}, {"to", "bob"}, {"text", "после потока"}}).Ok());
  const TValue chat = bob->WaitPush(TPushCommand::Chat);
  ASSERT_FALSE(chat.IsNull());
  EXPECT_EQ(chat.AsRecord().Get("text").AsText(), "после потока");
}

}  // namespace
}  // namespace talvenor::test
