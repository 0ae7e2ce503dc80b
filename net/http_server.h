#pragma once
// The HTTP(S) listener: I/O threads that read and write the connections, a pool of worker
// threads for the handlers' work that may block, handlers chosen by path, byte counters and
// listener events. Remote-function modules (server_module.h) are handlers; so is any
// plain page such as the status page at "/".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "net/executor.h"
#include "net/tls.h"

namespace talvenor::net {

struct TServerOptions {
  std::string Address = "0.0.0.0";
  uint16_t Port = 11064;  // 0: any free port (see THttpServer::Port)
  // The I/O threads run TLS, HTTP and whatever a handler does inline; 0: one per processor
  // core. More of them than cores only adds thread switches to every request.
  int IoThreads = 0;
  // The workers run what may block (a store call, a password check): remote functions run
  // there unless registered otherwise (server_module.h).
  int WorkerThreads = 4;
  TServerTls Tls;
  size_t MaxHeaderBytes = 16 * 1024;
  size_t MaxBodyBytes = size_t{64} << 20;
  size_t MaxConnections = 20000;
  // Request bodies and the copies made of them while handled are held within
  // BodyBudgetBytes at once (see body_budget.h). A body up to SmallBodyBytes is always taken
  // at once; a larger one counts twice (itself and one working copy, such as the value
  // decoded from it; a handler asks for more with TExchange::HoldBodyMemory), and when it
  // does not fit it is not read until bytes are given back, and answered 503 when it waited
  // BodyWait. One body alone always fits.
  size_t BodyBudgetBytes = size_t{256} << 20;
  size_t SmallBodyBytes = size_t{1} << 20;
  std::chrono::milliseconds BodyWait{30000};
  // A connection is closed when a request (or the first one after a reply) has not fully
  // arrived within ReadTimeout, when a reply cannot be written within WriteTimeout, or when
  // the TLS handshake takes longer than HandshakeTimeout.
  std::chrono::milliseconds ReadTimeout{120000};
  std::chrono::milliseconds WriteTimeout{60000};
  std::chrono::milliseconds HandshakeTimeout{15000};
};

struct THttpReply {
  unsigned Status = 200;
  std::string ContentType = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  bool Close = false;  // close the connection after this reply
};

// One received request and its single reply.
class TExchange {
 public:
  virtual ~TExchange() = default;
  virtual const std::string& Method() const = 0;
  // The path of the request URI, percent-escapes decoded; scheme and host of a full address
  // and the query are not part of it.
  virtual const std::string& Path() const = 0;
  virtual const std::string& Query() const = 0;
  // A header's value, empty when missing. Names are matched without regard to case.
  virtual std::string Header(std::string_view name) const = 0;
  virtual std::string& Body() = 0;
  // Holds `bytes` of the listener's body budget for work on the body beside the body itself
  // (an inflated copy), in place of what an earlier ask held; false, holding no more than
  // before, when they are not free now (and the request cannot be large after all). Given
  // back with the body's bytes when the handler's Handle returns: a handler that keeps the
  // body longer keeps memory the budget no longer counts. On the strand, within Handle.
  virtual bool HoldBodyMemory(size_t bytes) = 0;
  // The client's address as "address:port".
  virtual const std::string& Peer() const = 0;

  // Sends the reply. Once only; any thread. An exchange dropped without a reply answers
  // 500, so a handler bug never leaves a client hanging.
  virtual void Reply(THttpReply reply) = 0;
  virtual bool Replied() const = 0;
  // The connection's strand: tasks posted there never run alongside the handler or each
  // other.
  virtual boost::asio::any_io_executor Executor() = 0;
  // Runs `task` on the strand if the client goes away before the reply (at once, on the
  // strand, if it went already). Any thread.
  virtual void OnGone(TTask task) = 0;
};

using TExchangeRef = std::shared_ptr<TExchange>;

class THttpHandler {
 public:
  virtual ~THttpHandler() = default;
  // Runs on an I/O thread, in the connection's strand. Reply now, or keep the exchange and
  // reply later; work that may block (for more than moments) goes to the workers, whose
  // executor Started gives, so that the I/O threads keep serving the other connections.
  virtual void Handle(const TExchangeRef& exchange) = 0;
  // Around each run of the listener: the I/O context and the workers' executor, both valid
  // until Stopped returns. Stopped runs after the I/O threads and the workers have ended and
  // before their contexts go, so a handler can drop its timers there.
  virtual void Started(boost::asio::io_context&, boost::asio::any_io_executor /*workers*/) {}
  virtual void Stopped() {}
};

// A handler made of one function that answers at once.
class TPageHandler : public THttpHandler {
 public:
  using TFn = std::function<THttpReply(TExchange&)>;
  explicit TPageHandler(TFn fn) : fn_(std::move(fn)) {}
  void Handle(const TExchangeRef& exchange) override { exchange->Reply(fn_(*exchange)); }

 private:
  TFn fn_;
};

// Listener events. Each is handed to the events executor given to the server.
struct TListenerEvents {
  std::function<void()> OnListenStart;
  // The totals of the run that ended, in bytes.
  std::function<void(uint64_t bytes_in, uint64_t bytes_out)> OnListenStop;
  // The listening socket failed while running; the server no longer accepts.
  std::function<void()> OnListenLost;
  // Starting failed (port in use, certificate unreadable ...).
  std::function<void(const std::string& message)> OnListenError;
  // A handler threw instead of replying; the client got a 500.
  std::function<void(const std::string& class_name, const std::string& message)> OnException;
};

namespace detail {
class TServerCore;
}

class THttpServer {
 public:
  THttpServer(TServerOptions options, TExecutor events_executor, TListenerEvents events = {});
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Handlers are set while stopped. An exact path wins over a prefix; among prefixes the
  // longest wins. "/" as an exact path answers only the root.
  void Handle(std::string path, std::shared_ptr<THttpHandler> handler, bool prefix = false);

  TServerOptions& Options() { return options_; }  // read at each Start
  TListenerEvents& Events() { return events_; }

  // Starts listening; false (and the listen-error event) with `error` set when it cannot.
  bool Start(std::string* error = nullptr);
  // Stops listening, closes every connection and session. Not from a worker thread.
  void Stop();
  bool Listening() const;

  uint16_t Port() const;  // the bound port while listening
  // Bytes of requests received and replies sent since the last start (HTTP message bytes).
  uint64_t BytesIn() const;
  uint64_t BytesOut() const;
  size_t Connections() const;
  // Bytes of the body budget held now, and the most held at once since the last start.
  size_t BodyBytesHeld() const;
  size_t BodyBytesPeak() const;
  size_t BodiesWaiting() const;  // bodies not read yet for want of budget

 private:
  TServerOptions options_;
  TExecutor executor_;
  TListenerEvents events_;
  std::vector<std::pair<std::string, std::shared_ptr<THttpHandler>>> exact_;
  std::vector<std::pair<std::string, std::shared_ptr<THttpHandler>>> prefix_;
  std::shared_ptr<detail::TServerCore> core_;
  struct TRun;
  std::unique_ptr<TRun> run_;
};

}  // namespace talvenor::net
