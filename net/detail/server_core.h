#pragma once
// What the listener's connections share: options, handlers, TLS context, counters and the
// set of open connections.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "net/body_budget.h"
#include "net/detail/tls_context.h"
#include "net/http_server.h"
#include "net/io_threads.h"

namespace talvenor::net::detail {

class TServerConnection;

class TServerCore : public std::enable_shared_from_this<TServerCore> {
 public:
  using THandlers = std::vector<std::pair<std::string, std::shared_ptr<THttpHandler>>>;

  TServerOptions Options;
  TExecutor Executor;
  TListenerEvents Events;
  THandlers Exact;
  THandlers Prefix;  // longest first
  TSslContext Ssl;   // null: plain HTTP
  std::shared_ptr<TBodyBudget> Budget;

  std::atomic<uint64_t> BytesIn{0};
  std::atomic<uint64_t> BytesOut{0};
  std::atomic<size_t> ConnectionCount{0};

  // The handler for `path`, null when none.
  THttpHandler* Find(const std::string& path) const;

  // Accepts on the acceptor (whose context is the first of `contexts`) and hands the
  // connections to the contexts in turn.
  void Run(std::vector<boost::asio::io_context*> contexts, boost::asio::ip::tcp::acceptor& acceptor);
  // With the workers stopped: drops what belongs to the I/O context before it goes.
  void Halt();
  void PostEvent(TTask task);
  void ReportException(const std::exception& e);
  void ReportException(const std::string& class_name, const std::string& message);

  void Add(const std::shared_ptr<TServerConnection>& c);
  void Remove(TServerConnection* c);
  std::vector<std::shared_ptr<TServerConnection>> Live();

 private:
  void Accept();
  void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);

  std::vector<boost::asio::io_context*> contexts_;
  size_t next_ = 0;  // the context of the next connection; on the acceptor's thread
  boost::asio::ip::tcp::acceptor* acceptor_ = nullptr;
  std::unique_ptr<boost::asio::steady_timer> retry_;
  std::mutex mu_;
  std::unordered_map<TServerConnection*, std::weak_ptr<TServerConnection>> live_;
};

}  // namespace talvenor::net::detail
