#include "client/shell/certificate_probe.h"

#include <mutex>

#include "common/text.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"

namespace talvenor::client {

// Keeps what the handshake would have pinned, and nothing else.
class TCertificateProbe::TSeenStore : public net::TPinStore {
 public:
  std::string Find(const std::string&) override { return {}; }
  void Save(const std::string& server, const std::string& fingerprint) override {
    std::lock_guard lock(mu_);
    server_ = server;
    fingerprint_ = fingerprint;
  }
  std::pair<std::string, std::string> Seen() {
    std::lock_guard lock(mu_);
    return {server_, fingerprint_};
  }

 private:
  std::mutex mu_;
  std::string server_, fingerprint_;
};

std::string PinName(const std::string& host, uint16_t port) {
  return LowerCase(host) + ":" + std::to_string(port);
}

TCertificateProbe::TCertificateProbe(const std::string& host, uint16_t port,
                                     std::function<void(TProbeResult)> on_result, QObject* parent)
    : QObject(parent),
      on_result_(std::move(on_result)),
      seen_(std::make_shared<TSeenStore>()),
      ui_(this),
      io_(std::make_unique<net::TIoThreads>(1)) {
  net::TClientOptions o;
  o.Host = host;
  o.Port = port;
  o.Pins = seen_;
  o.FirstContact = net::TFirstContact::Trust;
  o.AutoConnect = false;
  o.Reconnect = false;
  client_ = std::make_unique<net::THttpClient>(io_->Executor(), ui_.Executor(), o);
  auto finish = [this](TProbeResult r) {
    if (done_) return;
    done_ = true;
    client_->Disconnect();
    if (on_result_) on_result_(std::move(r));
  };
  client_->Events().OnConnect = [this, finish] {
    auto [server, fingerprint] = seen_->Seen();
    finish({!fingerprint.empty(), server, fingerprint, {}});
  };
  client_->Events().OnConnectFail = [finish](const std::string& error) {
    finish({false, {}, {}, error});
  };
  client_->Connect();
}

TCertificateProbe::~TCertificateProbe() {
  ui_.Detach();
  client_.reset();
  io_.reset();
}

}  // namespace talvenor::client
