#pragma once
// The working part of THttpClient. Everything but the public entry points runs on one
// strand; every connection attempt gets its own stream and buffers, so completions of an
// old connection never touch a new one.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/detail/stream.h"
#include "net/detail/tls_context.h"
#include "net/http_client.h"

namespace talvenor::net::detail {

namespace http = boost::beast::http;

struct TClientResponse {
  bool Answered = false;  // false: no response; Error says why
  std::string Error;
  http::response<http::string_body> Response;
};

// One queued request. Its module fills it in just before it is sent, so it carries the
// session as it is at that moment.
class TClientRequest {
 public:
  virtual ~TClientRequest() = default;
  const void* Owner = nullptr;
  int ResendsLeft = 0;
  // A request that must go first (an automatic login), or null. On the strand.
  virtual std::shared_ptr<TClientRequest> Before() { return nullptr; }
  virtual void Build(http::request<http::string_body>& req) = 0;
  virtual void Done(TClientResponse& response) = 0;
};

class TClientCore : public std::enable_shared_from_this<TClientCore> {
 public:
  using TStrand = asio::strand<asio::any_io_executor>;

  TClientCore(asio::any_io_executor io, TExecutor events, TClientOptions options);

  // Any thread.
  void Enqueue(std::shared_ptr<TClientRequest> r);
  void Drop(const void* owner);
  void Connect();
  void Disconnect();
  void Shutdown();
  void Configure(TClientOptions options);
  TClientOptions Options() const;
  bool Connected() const { return connected_.load(); }
  bool Busy() const { return pending_.load() > 0; }
  TClientEvents& Events() { return events_; }
  const TExecutor& EventExecutor() const { return events_exec_; }
  // Runs `task` on the events executor unless the client was shut down meanwhile.
  void PostEvent(TTask task);

  // Strand only.
  void PushFront(std::shared_ptr<TClientRequest> r);
  std::vector<std::shared_ptr<TClientRequest>> Take(const void* owner);
  const TClientOptions& Current() const { return opts_; }

 private:
  struct TConn {
    explicit TConn(const TStrand& strand) : Stream(tcp::socket(strand)) {}
    TStream Stream;
    boost::beast::flat_buffer Buffer;
    std::optional<http::response_parser<http::string_body>> Parser;
    http::request<http::string_body> Request;
    uint64_t Gen = 0;
    bool Watching = false;
    bool WantResponse = false;  // a request is out (or going out); bytes now are its answer
    bool WriteDone = false;
    bool TimedOut = false;
    bool SessionKept = false;  // its TLS session went to the options' Sessions
  };
  using TConnRef = std::shared_ptr<TConn>;
  enum class TState { Idle, Connecting, Connected };

  void Pump();
  void StartConnect();
  void OnTcp(const TConnRef& c);
  void OnHandshake(const TConnRef& c);
  void Established(const TConnRef& c);
  void KeepSession(TConn& c);
  void ConnectFailed(const TConnRef& c, std::string text, bool final);
  void Send();
  void ReadResponse(const TConnRef& c);
  void OnResponse(const TConnRef& c, error_code ec);
  void Watch();
  void OnWatch(const TConnRef& c, error_code ec, size_t n);
  void Lost(const TConnRef& c, std::string text);
  void CloseConn();
  void Abort(const std::shared_ptr<TClientRequest>& r, const std::string& text);
  void Arm(const TConnRef& c, std::chrono::milliseconds d);
  bool Stale(const TConnRef& c) const { return !conn_ || c != conn_; }
  std::string ServerName() const;

  asio::any_io_executor io_;
  TStrand strand_;
  TExecutor events_exec_;
  TClientEvents events_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int> pending_{0};
  mutable std::mutex opts_mu_;
  TClientOptions shared_opts_;

  // Strand only.
  TClientOptions opts_;
  std::shared_ptr<TPinStore> pins_;
  TSslContext ssl_;
  std::deque<std::shared_ptr<TClientRequest>> queue_;
  std::shared_ptr<TClientRequest> current_;
  TConnRef conn_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;
  asio::steady_timer retry_;
  TState state_ = TState::Idle;
  uint64_t gen_ = 0;
  bool want_connect_ = false;
  bool retry_pending_ = false;
};

}  // namespace talvenor::net::detail
