// Large bodies sent at once share the listener's body budget: the bytes held never pass it,
// a large call beyond it waits (and is answered 503 when it waited too long), an inflation
// that does not fit is answered 503, and small calls always go through.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "common/codec.h"
#include "net/compression.h"
#include "net/protocol.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

constexpr size_t MiB = size_t{1} << 20;

// One plain-HTTP call whose body can be sent in two goes.
class TRawCall {
 public:
  TRawCall(uint16_t port, std::string body, bool chunked = false, bool deflated = false)
      : socket_(io_), body_(std::move(body)), chunked_(chunked) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::string head =
        "POST /$MSG HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(kCallContentType) + "\r\n";
    if (deflated) head += "Content-Encoding: deflate\r\n";
    head += chunked ? "Transfer-Encoding: chunked\r\n\r\n"
                    : "Content-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
    asio::write(socket_, asio::buffer(head));
  }

  // Sends the first `bytes` of the body (one chunk of them when chunked).
  void SendPart(size_t bytes) {
    Send(body_.substr(0, bytes));
    sent_ = bytes;
  }

  // Sends the rest and reads the answer: its status.
  unsigned Finish() {
    boost::system::error_code ec;
    Send(body_.substr(sent_));
    if (chunked_) asio::write(socket_, asio::buffer(std::string("0\r\n\r\n")), ec);
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(socket_, buf, res, ec);
    return ec ? 0 : res.result_int();
  }

 private:
  void Send(const std::string& part) {
    if (part.empty()) return;
    boost::system::error_code ec;  // the server may answer and close before all is sent
    if (chunked_) {
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      asio::write(socket_, asio::buffer(std::string(size) + part + "\r\n"), ec);
    } else {
      asio::write(socket_, asio::buffer(part), ec);
    }
  }

  asio::io_context io_;
  tcp::socket socket_;
  std::string body_;
  bool chunked_;
  size_t sent_ = 0;
};

std::string SizeCall(size_t bytes) {
  return Encode(TValue(TFunction("Size", TRecord{{"b", std::string(bytes, 'x')}})));
}

class BodyBudgetTest : public TNetFixture {
 protected:
  // A budget of 8 MiB (7 MiB for large bodies), bodies up to 4 MiB, small up to 256 KiB.
  void Start(std::chrono::milliseconds wait) {
    TModuleOptions mo;
    mo.MaxInflatedBytes = 4 * MiB;
    auto m = std::make_shared<TServerModule>("/$MSG", mo);
    m->Register("Size", [](TCallContext& c) {
      return TValue(static_cast<int64_t>(c.Call().Get("b").AsText().size()));
    });
    auto o = ServerOptions(false);
    o.MaxBodyBytes = 4 * MiB;
    o.BodyBudgetBytes = 8 * MiB;
    o.SmallBodyBytes = 256 * 1024;
    o.BodyWait = wait;
    StartServer(o, m);
  }

  // Two large bodies (each counted with its working copy) partly sent: 6 MiB of the budget
  // held while they trickle in.
  void HoldTwo() {
    for (auto* held : {&a_, &b_}) {
      *held = std::make_unique<TRawCall>(server_->Port(), SizeCall(MiB + MiB / 2));
      (*held)->SendPart(MiB / 2);
    }
    ASSERT_TRUE(WaitFor([&] { return server_->BodyBytesHeld() >= 6 * MiB; }));
  }

  bool SmallCallGoesThrough() {
    TClientModule msg(NewClient(), "/$MSG");
    const TCallResult r = CallSync(msg, TFunction("Size", TRecord{{"b", "small"}}));
    return r.Ok() && r.Value.AsInteger() == 5;
  }

  std::unique_ptr<TRawCall> a_, b_;
};

TEST_F(BodyBudgetTest, ALargeCallBeyondTheBudgetWaitsForItsTurn) {
  Start(30s);
  HoldTwo();
  auto waiting = std::async(std::launch::async, [&] {
    TRawCall c(server_->Port(), SizeCall(MiB + MiB / 2));
    return c.Finish();
  });
  ASSERT_TRUE(WaitFor([&] { return server_->BodiesWaiting() == 1; }));
  EXPECT_TRUE(SmallCallGoesThrough());
  // An inflation that would pass the budget is refused at once, not queued.
  const std::string zipped = Deflate(SizeCall(3 * MiB));
  EXPECT_EQ(TRawCall(server_->Port(), zipped, false, true).Finish(), 503u);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);

  EXPECT_EQ(a_->Finish(), 200u);
  EXPECT_EQ(b_->Finish(), 200u);
  EXPECT_EQ(waiting.get(), 200u);
  EXPECT_EQ(TRawCall(server_->Port(), zipped, false, true).Finish(), 200u);
  EXPECT_LE(server_->BodyBytesPeak(), 8 * MiB);
  EXPECT_TRUE(WaitFor([&] { return server_->BodyBytesHeld() == 0; }));
}

TEST_F(BodyBudgetTest, ALargeCallThatWaitedTooLongIsAnswered503) {
  Start(300ms);
  HoldTwo();
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    TRawCall c(server_->Port(), SizeCall(3 * MiB), chunked);
    c.SendPart(MiB);
    EXPECT_EQ(c.Finish(), 503u);
    EXPECT_TRUE(SmallCallGoesThrough());
  }
  EXPECT_EQ(a_->Finish(), 200u);
  EXPECT_EQ(b_->Finish(), 200u);
  EXPECT_LE(server_->BodyBytesPeak(), 8 * MiB);
  // Alone, a body at the size limit always goes through, chunked or not.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with its length");
    TRawCall c(server_->Port(), SizeCall(4 * MiB - 64), chunked);
    EXPECT_EQ(c.Finish(), 200u);
  }
}

}  // namespace
}  // namespace talvenor::net::test
