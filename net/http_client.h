#pragma once
// One HTTP(S) connection of a client to a server. Requests of the modules on it go out in
// the order they were made, one at a time; a request that loses its connection is sent
// again on a new one as long as its re-send count allows (see client_module.h).
// Events run on the executor given at construction.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "net/executor.h"
#include "net/pin_store.h"
#include "net/tls_sessions.h"

namespace talvenor::net {

struct TClientOptions {
  std::string Host;
  uint16_t Port = 11064;
  bool Tls = true;
  // Null: pins kept in memory by this connection only.
  std::shared_ptr<TPinStore> Pins;
  // Sessions to resume, shared by the connections of one client; null: every handshake is
  // a full one.
  std::shared_ptr<TTlsSessions> Sessions;
  TFirstContact FirstContact = TFirstContact::Trust;
  // Connect by itself when a call is made.
  bool AutoConnect = true;
  // After a lost or failed connection, connect again while requests wait.
  bool Reconnect = true;
  std::chrono::milliseconds ConnectTimeout{15000};   // resolve, connect and TLS handshake
  std::chrono::milliseconds ResponseTimeout{40000};  // from sending to the whole response
  std::chrono::milliseconds ReconnectDelay{1000};    // before trying again after a failure
  size_t MaxHeaderBytes = 16 * 1024;
  // The largest response body, before and after inflation. An update reply carries a whole
  // program file, so this is far above any ordinary result.
  size_t MaxResponseBytes = size_t{512} << 20;
};

struct TClientEvents {
  std::function<void()> OnConnect;
  // Connecting failed; the text says why (a changed server certificate among others).
  std::function<void(const std::string& error)> OnConnectFail;
  // The connection dropped without Disconnect().
  std::function<void()> OnConnectLost;
  // Disconnect() closed an open connection.
  std::function<void()> OnDisconnect;
  // A request was given up after its re-sends; its module and call learn it as well.
  std::function<void(const std::string& error)> OnResponseAbort;
};

namespace detail {
class TClientCore;
}

class THttpClient {
 public:
  // `io` runs the network work (see io_threads.h); `events` runs every event and result.
  THttpClient(boost::asio::any_io_executor io, TExecutor events, TClientOptions options = {});
  // Drops all requests; no event or result is delivered after it returns.
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // Set the events before the first call or connect.
  TClientEvents& Events();

  // A change of host, port or TLS closes the connection first; queued requests stay.
  void Configure(TClientOptions options);
  TClientOptions Options() const;

  void Connect();
  // Closes the connection. The request in flight is dropped without a result; queued ones
  // wait for the next Connect() or call.
  void Disconnect();
  bool Connected() const;
  // True while a request is queued or in flight.
  bool Busy() const;

  std::shared_ptr<detail::TClientCore> Core() const { return core_; }

 private:
  std::shared_ptr<detail::TClientCore> core_;
};

}  // namespace talvenor::net
