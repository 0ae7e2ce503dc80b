#include "net/http_client.h"

#include "net/detail/client_core.h"

namespace talvenor::net {

THttpClient::THttpClient(boost::asio::any_io_executor io, TExecutor events, TClientOptions options)
    : core_(std::make_shared<detail::TClientCore>(std::move(io), std::move(events),
                                                  std::move(options))) {}

THttpClient::~THttpClient() {
  core_->Shutdown();
}

TClientEvents& THttpClient::Events() {
  return core_->Events();
}
void THttpClient::Configure(TClientOptions options) {
  core_->Configure(std::move(options));
}
TClientOptions THttpClient::Options() const {
  return core_->Options();
}
void THttpClient::Connect() {
  core_->Connect();
}
void THttpClient::Disconnect() {
  core_->Disconnect();
}
bool THttpClient::Connected() const {
  return core_->Connected();
}
bool THttpClient::Busy() const {
  return core_->Busy();
}

}  // namespace talvenor::net
