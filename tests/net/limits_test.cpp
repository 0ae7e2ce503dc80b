// What raw clients can send: oversized and garbage requests get their errors and close only
// their own connection; full-address URIs and plain pages are served.

#include <cstdio>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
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

struct TRawReply {
  unsigned Status = 0;
  std::string Body;
  std::string Result;   // the result-kind header
  bool Closed = false;  // the server closed the connection after it
};

// Sends one request over TLS and reads the reply with plain Beast, as a third party would.
// The head ends with its blank line when the caller frames the body itself.
TRawReply RawTls(uint16_t port, std::string head, const std::string& body,
                 bool check_close = false) {
  asio::io_context io;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<tcp::socket> s(io, ctx);
  s.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  s.handshake(asio::ssl::stream_base::client);
  if (!head.ends_with("\r\n\r\n"))
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  boost::system::error_code ec;
  asio::write(s, asio::buffer(head), ec);
  asio::write(s, asio::buffer(body), ec);  // may fail once the server gave up on the body
  boost::beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res, ec);
  TRawReply r;
  if (ec) return r;
  r.Status = res.result_int();
  r.Body = res.body();
  r.Result = std::string(res[std::string(kResultHeader)]);
  if (check_close) {
    char byte;
    s.read_some(asio::buffer(&byte, 1), ec);
    r.Closed = ec.failed();
  }
  return r;
}

std::string Post(const std::string& target,
                 const std::string& type = std::string(kCallContentType)) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\n";
}

TEST_F(TNetFixture, BadRequestsGetTheirErrorsWhileOthersGoOn) {
  auto module = std::make_shared<TServerModule>("/$MSG");
  module->Register("Echo", [](TCallContext& c) { return TValue(TRecord(c.Call())); });
  auto o = ServerOptions();
  o.MaxBodyBytes = 64 * 1024;
  o.MaxHeaderBytes = 4 * 1024;
  StartServer(o, module);
  server_->Handle("/", std::make_shared<TPageHandler>([](TExchange&) {
                    return THttpReply{
                        200, "text/html; charset=utf-8", {}, "<HTML><BODY>up</BODY></HTML>", false};
                  }));
  // Handlers are read at start.
  server_->Stop();
  ASSERT_TRUE(server_->Start());

  // A well-behaved client keeps calling throughout.
  auto& client = NewClient(ClientOptions());
  TClientModule msg(client, "/$MSG");
  std::atomic<bool> stop{false};
  std::atomic<int> good{0}, bad{0};
  std::thread steady([&] {
    while (!stop) (CallSync(msg, TFunction("Echo", TRecord{{"i", 1}})).Ok() ? good : bad)++;
  });
  ASSERT_TRUE(WaitFor([&] { return good.load() > 0; }));

  const std::string call = Encode(TValue(TFunction("Echo", TRecord{{"a", 1}})));
  struct TCase {
    const char* name;
    std::string head;
    std::string body;
    unsigned status;
    bool closes;
  } cases[] = {
      {"oversized body", Post("/$MSG"), std::string(100000, 'x'), 413, true},
      {"oversized header", Post("/$MSG") + "X-Pad: " + std::string(8000, 'p') + "\r\n", call, 431,
       true},
      {"garbage body", Post("/$MSG"), "\xc1\xff garbage", 400, false},
      {"not a function record", Post("/$MSG"), Encode(TValue("text")), 400, false},
      {"wrong content type", Post("/$MSG", "text/plain"), call, 415, false},
      {"unknown session", Post("/$MSG") + "X-Talvenor-Session: 0123\r\n", call, 410, false},
      {"no handler", Post("/nothing"), call, 404, false},
      {"full address", Post("https://example.org:11064/%24MSG"), call, 200, false},
      {"status page", "GET http://example.org/ HTTP/1.1\r\nHost: x\r\n", "", 200, false},
  };
  for (auto& c : cases) {
    auto r = RawTls(server_->Port(), c.head, c.body, c.closes);
    EXPECT_EQ(r.Status, c.status) << c.name << ": " << r.Body;
    if (c.closes) {
      EXPECT_TRUE(r.Closed) << c.name;
    }
    if (c.status >= 400) {
      EXPECT_FALSE(r.Body.empty()) << c.name;
    }
  }
  auto page = RawTls(server_->Port(), "GET / HTTP/1.1\r\nHost: x\r\n", "");
  EXPECT_NE(page.Body.find("up"), std::string::npos);
  auto full = RawTls(server_->Port(), Post("http://h/$MSG"), call);
  EXPECT_EQ(full.Result, "value");
  EXPECT_EQ(Decode(full.Body).AsRecord().Get("a").AsInteger(), 1);

  const int before = good.load();
  ASSERT_TRUE(WaitFor([&] { return good.load() > before + 10; }));
  stop = true;
  steady.join();
  EXPECT_EQ(bad.load(), 0);
}

std::string Chunked(const std::string& body) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

// A body in a coding the server does not undo must not be read as if it were plain, nor its
// bytes taken for a following request.
TEST_F(TNetFixture, OnlyChunkedTransferCodingIsTaken) {
  auto module = std::make_shared<TServerModule>("/$MSG");
  module->Register("Echo", [](TCallContext& c) { return TValue(TRecord(c.Call())); });
  StartServer(ServerOptions(), module);

  const std::string call = Encode(TValue(TFunction("Echo", TRecord{{"a", 7}})));
  struct TCase {
    const char* codings;  // header lines, each "Transfer-Encoding: <value>"
    unsigned status;
  } cases[] = {
      {"chunked", 200},          {"CHUNKED", 200}, {"gzip, chunked", 501}, {"deflate,chunked", 501},
      {"chunked, chunked", 501}, {"gzip", 501},    {"identity", 501},      {"x-unknown", 501},
      {"gzip|chunked", 501},  // two header lines: the first a coding of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codings);
    std::string head = Post("/$MSG");
    std::string v = c.codings;
    for (size_t bar; (bar = v.find('|')) != std::string::npos; v.erase(0, bar + 1))
      head += "Transfer-Encoding: " + v.substr(0, bar) + "\r\n";
    head += "Transfer-Encoding: " + v + "\r\n\r\n";
    const auto r = RawTls(server_->Port(), head, Chunked(call), c.status != 200);
    EXPECT_EQ(r.Status, c.status) << r.Body;
    if (c.status == 200) {
      ASSERT_EQ(r.Result, "value");
      EXPECT_EQ(Decode(r.Body).AsRecord().Get("a").AsInteger(), 7);
    } else {
      EXPECT_NE(r.Body.find("chunked"), std::string::npos);
      EXPECT_TRUE(r.Closed);
    }
  }
  // Content-Length beside a transfer coding stays a malformed request.
  const auto both = RawTls(
      server_->Port(), Post("/$MSG") + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
      Chunked(call));
  EXPECT_EQ(both.Status, 400u);
}

// HTTP/1.1 lets a client send its next requests before the first answer: every one is
// answered, in order, whichever thread runs it and whether it parks.
TEST_F(TNetFixture, PipelinedCallsAreAnsweredInOrder) {
  auto module = std::make_shared<TServerModule>("/$MSG");
  module->Register("Echo", [](TCallContext& c) { return TValue(TRecord(c.Call())); });
  module->Register(
      "Ping", [](TCallContext& c) { return TValue(TRecord(c.Call())); }, TSessionUse::Stateless,
      TRunOn::IoThread);
  module->Register("Wait", [](TCallContext& c) -> TValue {
    if (!c.IsRerun()) {
      c.Park(std::chrono::milliseconds(50));
      return TValue();
    }
    return TValue(TRecord(c.Call()));
  });
  StartServer(ServerOptions(), module);

  struct TCase {
    const char* name;
    std::vector<std::string> calls;  // "Nope" is not registered: its answer is an exception
  } cases[] = {
      {"workers, unknown, I/O thread", {"Echo", "Nope", "Ping"}},
      {"two on the workers", {"Echo", "Echo"}},
      {"parked first", {"Wait", "Ping", "Echo", "Wait"}},
      {"I/O thread first", {"Ping", "Wait", "Echo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<tcp::socket> s(io, ctx);
    s.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->Port()));
    s.handshake(asio::ssl::stream_base::client);
    std::string all;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const std::string body =
          Encode(TValue(TFunction(c.calls[i], TRecord{{"n", static_cast<int32_t>(i)}})));
      all += Post("/$MSG") + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    asio::write(s, asio::buffer(all));  // one write: the server finds them all buffered
    boost::beast::flat_buffer buf;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      http::response<http::string_body> res;
      boost::system::error_code ec;
      http::read(s, buf, res, ec);
      ASSERT_FALSE(ec) << "answer " << i << ": " << ec.message();
      ASSERT_EQ(res.result_int(), 200u) << i;
      if (c.calls[i] == "Nope") {
        EXPECT_NE(std::string(res[std::string(kResultHeader)]), "value") << i;
      } else {
        ASSERT_EQ(std::string(res[std::string(kResultHeader)]), "value") << i;
        EXPECT_EQ(Decode(res.body()).AsRecord().Get("n").AsInteger(), static_cast<int>(i));
      }
    }
  }
}

}  // namespace
}  // namespace talvenor::net::test
