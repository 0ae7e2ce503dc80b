// A connection's one deadline: it closes a connection that sends nothing, before and after a
// call, and leaves alone a call that runs longer than the read time-out.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/codec.h"
#include "net/protocol.h"
#include "tests/net/net_fixture.h"

namespace talvenor::net::test {
namespace {

// A plain TCP connection to the loopback server, with a receive time-out far above the
// server's read time-out.
class TRawConnection {
 public:
  explicit TRawConnection(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval tv{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~TRawConnection() { close(fd_); }
  bool Connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Everything until the server closes: true when it closed, false when the receive
  // time-out (or an error) came first.
  bool ReadToClose(std::string& got) {
    char buf[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      got.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string CallRequest(const TFunction& fn) {
  const std::string body = Encode(TValue(fn));
  return "POST /$MSG HTTP/1.1\r\nHost: test\r\nContent-Type: " + std::string(kCallContentType) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(TNetFixture, ReadDeadlineClosesIdleConnectionsButNotARunningCall) {
  auto module = std::make_shared<TServerModule>("/$MSG");
  module->Register("Now", [](TCallContext&) { return TValue("now"); });
  // Parks past the read time-out and answers when its own time is up.
  module->Register("Slow", [](TCallContext& c) -> TValue {
    if (!c.IsRerun()) c.Park(1500ms);
    return TValue("late");
  });
  TServerOptions so = ServerOptions(false);
  so.ReadTimeout = 300ms;
  StartServer(so, module);

  struct Case {
    const char* what;
    std::string send;
    const char* answer;  // a text the bytes before the close must hold, or null
  } cases[] = {
      {"nothing sent", "", nullptr},
      {"half a request line", "POST /$M", nullptr},
      {"after a call", CallRequest(TFunction("Now")), "now"},
      {"after a call longer than the read time-out", CallRequest(TFunction("Slow")), "late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRawConnection conn(server_->Port());
    ASSERT_TRUE(conn.Connected());
    if (!c.send.empty()) {
      ASSERT_TRUE(conn.Send(c.send));
    }
    std::string got;
    EXPECT_TRUE(conn.ReadToClose(got)) << "the server kept the idle connection open";
    if (c.answer) {
      EXPECT_NE(got.find("HTTP/1.1 200"), std::string::npos) << got;
      EXPECT_NE(got.find(c.answer), std::string::npos) << got;
    } else {
      EXPECT_EQ(got.find("HTTP/1.1 200"), std::string::npos) << got;
    }
  }
  EXPECT_TRUE(WaitFor([&] { return server_->Connections() == 0; }));
}

}  // namespace
}  // namespace talvenor::net::test
