#include "client/remote/portal/http_portal_client.h"

#include <limits>

#include "common/portal_names.h"

namespace talvenor::remote {

namespace {

std::string PathFor(const std::string& isapi) {
  return isapi.empty() ? std::string(portal::kGatewayPath) : isapi + "/gate";
}

}  // namespace

std::shared_ptr<THttpPortalClient> THttpPortalClient::Create(boost::asio::any_io_executor io,
                                                             net::TExecutor events) {
  auto c = std::make_shared<THttpPortalClient>(TTag{}, std::move(io), std::move(events));
  c->Attach();
  return c;
}

THttpPortalClient::THttpPortalClient(TTag, boost::asio::any_io_executor io, net::TExecutor events)
    : TPortalCli(std::move(events)),
      get_strand_(net::StrandExecutor(io)),
      put_strand_(net::StrandExecutor(io)) {
  options_.ResponseTimeout = std::chrono::seconds(30);
  conn_get_ = std::make_unique<net::THttpClient>(io, get_strand_, options_);
  conn_put_ = std::make_unique<net::THttpClient>(io, put_strand_, options_);
  get_ = std::make_unique<net::TClientModule>(*conn_get_, PathFor(isapi_));
  put_ = std::make_unique<net::TClientModule>(*conn_put_, PathFor(isapi_));
  // Messages travel packed (deflated at DataCompress); deflating the calls again would cost
  // the sender time for nothing.
  for (net::TClientModule* m : {get_.get(), put_.get()})
    m->SetCompression(std::numeric_limits<size_t>::max());
}

THttpPortalClient::~THttpPortalClient() {
  // No result or event reaches this object after the modules and connections are gone.
  get_.reset();
  put_.reset();
  conn_get_.reset();
  conn_put_.reset();
}

void THttpPortalClient::Attach() {
  for (bool g : {true, false}) {
    net::TClientEvents& e = (g ? conn_get_ : conn_put_)->Events();
    auto weak = std::weak_ptr<THttpPortalClient>(
        std::static_pointer_cast<THttpPortalClient>(shared_from_this()));
    auto status = [weak, g](TPHttpConnStatus s) {
      if (const auto self = weak.lock()) self->Status(g, s);
    };
    e.OnConnect = [status] { status(TPHttpConnStatus::hcOpen); };
    e.OnConnectFail = [status](const std::string&) { status(TPHttpConnStatus::hcError); };
    e.OnResponseAbort = [status](const std::string&) { status(TPHttpConnStatus::hcError); };
    e.OnConnectLost = [status] { status(TPHttpConnStatus::hcClosed); };
    e.OnDisconnect = [status] { status(TPHttpConnStatus::hcClosed); };
  }
  AttachChannels({get_.get(), get_strand_}, {put_.get(), put_strand_});
}

void THttpPortalClient::Status(bool get, TPHttpConnStatus status) {
  Raise([get, status](const TPortalEvents& e) {
    const auto& fn = get ? e.OnStatusGet : e.OnStatusPut;
    if (fn) fn(status);
  });
}

void THttpPortalClient::CallStarted(bool get) {
  Status(get, TPHttpConnStatus::hcSending);
}

void THttpPortalClient::CallEnded(bool get) {
  Status(get, TPHttpConnStatus::hcOpen);
}

void THttpPortalClient::CloseConnections() {
  conn_get_->Disconnect();
  conn_put_->Disconnect();
}

void THttpPortalClient::Reconfigure(const std::function<void(net::TClientOptions&)>& change) {
  net::TClientOptions o;
  {
    std::lock_guard lock(mu_);
    change(options_);
    o = options_;
  }
  CloseConnections();
  conn_get_->Configure(o);
  conn_put_->Configure(o);
}

std::string THttpPortalClient::GateAddr() const {
  std::lock_guard lock(mu_);
  return options_.Host;
}

void THttpPortalClient::SetGateAddr(const std::string& address) {
  Reconfigure([&](net::TClientOptions& o) { o.Host = address; });
}

uint16_t THttpPortalClient::GatePort() const {
  std::lock_guard lock(mu_);
  return options_.Port;
}

void THttpPortalClient::SetGatePort(uint16_t port) {
  Reconfigure([&](net::TClientOptions& o) { o.Port = port; });
}

std::string THttpPortalClient::Gate_ISAPI() const {
  std::lock_guard lock(mu_);
  return isapi_;
}

void THttpPortalClient::SetGate_ISAPI(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    isapi_ = path;
  }
  CloseConnections();
  get_->SetPath(PathFor(path));
  put_->SetPath(PathFor(path));
}

std::string THttpPortalClient::ModulePath() const {
  std::lock_guard lock(mu_);
  return PathFor(isapi_);
}

int THttpPortalClient::Gate_Timeout() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(options_.ResponseTimeout).count());
}

void THttpPortalClient::SetGate_Timeout(int seconds) {
  Reconfigure([&](net::TClientOptions& o) { o.ResponseTimeout = std::chrono::seconds(seconds); });
}

void THttpPortalClient::SetTls(bool on) {
  Reconfigure([&](net::TClientOptions& o) { o.Tls = on; });
}

void THttpPortalClient::SetPins(std::shared_ptr<net::TPinStore> pins, net::TFirstContact first) {
  Reconfigure([&](net::TClientOptions& o) {
    o.Pins = std::move(pins);
    o.FirstContact = first;
  });
}

}  // namespace talvenor::remote
