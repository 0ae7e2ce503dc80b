#pragma once
// One accepted connection: reads requests, hands each to its handler, writes the reply.
// While a reply is pending (a parked call) it keeps a small read posted, so that a client
// that goes away is noticed and the parked call dropped.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "net/detail/server_core.h"
#include "net/detail/stream.h"

namespace talvenor::net::detail {

namespace http = boost::beast::http;
// A connection's handlers hand work on to each other through its strand (a completed
// write starts the next read, an answer made on the strand is written there). The strand
// queues such work behind the running handler and, as that returns, re-posts itself to the
// I/O context; with the continuation relationship the re-post stays on the same worker
// instead of waking another one (a lock, a condition variable and two thread switches per
// step). Work posted from outside a worker thread goes to the shared queue as before.
using TConnectionExecutor = decltype(asio::require(std::declval<asio::io_context::executor_type>(),
                                                   asio::execution::relationship.continuation));
using TStrand = asio::strand<TConnectionExecutor>;

inline TStrand MakeConnectionStrand(asio::io_context& io) {
  return TStrand(asio::require(io.get_executor(), asio::execution::relationship.continuation));
}

class TExchangeImpl;

class TServerConnection : public std::enable_shared_from_this<TServerConnection> {
 public:
  TServerConnection(std::shared_ptr<TServerCore> core, TStrand strand, tcp::socket socket);
  ~TServerConnection();

  void Start();                      // on the strand
  void Shutdown();                   // on the strand (or with no worker running)
  void SendReply(THttpReply reply);  // on the strand
  // See TExchange::HoldBodyMemory. On the strand.
  bool HoldBodyMemory(size_t bytes);

  TStrand& Strand() { return strand_; }
  const std::string& Peer() const { return peer_; }
  bool Closed() const { return closed_.load(); }

 private:
  enum class TState { Handshake, Reading, Handling, Writing, Closed };

  // The connection's one deadline (read, write or handshake); Disarm() while a call runs.
  void Arm(std::chrono::milliseconds d);
  void Disarm();
  void OnTimer(error_code ec);
  void DoRead();
  void StartParse();
  void OnHeader(error_code ec, size_t n);
  // The budget a body of `body_bytes` needs: itself, and a working copy when it is large.
  size_t BodyMemory(size_t body_bytes) const;
  void ReadBody();
  // Parses what the read buffer holds of the body; false when that failed (and was answered).
  bool ParseBuffered();
  void OnBody(error_code ec, size_t n);
  // Holds `total` bytes of the budget for the body; false when it waits for them (ReadBody
  // goes on when they are granted).
  bool HoldForBody(size_t total);
  void OnGranted();
  void OnRead(error_code ec, size_t n);
  void Dispatch(http::request<http::string_body> req);
  void Watch();
  void OnWatch(error_code ec, size_t n);
  void OnWrite(error_code ec, size_t n);
  void Fail(unsigned status, std::string text);

  std::shared_ptr<TServerCore> core_;
  TStrand strand_;
  TStream stream_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timer_waiting_ = false;     // a wait of timer_ is in flight
  asio::steady_timer wait_timer_;  // a body waiting for the budget
  TBodyLease lease_;               // the budget held for the request being read or handled
  size_t body_hold_ = 0;           // of that, what the body itself holds
  TBodyBudget::TWaitId waiting_ = 0;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  std::weak_ptr<TExchangeImpl> exchange_;
  std::string peer_;
  TState state_ = TState::Handshake;
  bool watching_ = false;
  bool close_after_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace talvenor::net::detail
