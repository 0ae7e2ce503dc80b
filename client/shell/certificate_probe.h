#pragma once
// Learns the certificate fingerprint of a server without trusting it: one TLS handshake on a
// connection of its own that pins nothing anywhere, and no request. The sign-in window shows
// the fingerprint to the user before the first call to a server it has never seen.
// Made and destroyed on the GUI thread; the answer comes there once, unless the probe is
// destroyed first.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/core/ui_executor.h"

namespace talvenor::net {
class THttpClient;
class TIoThreads;
}  // namespace talvenor::net

namespace talvenor::client {

struct TProbeResult {
  bool Ok = false;
  std::string Server;       // "host:port" as the pin store names it
  std::string Fingerprint;  // SHA-256 of the certificate, 64 hexadecimal digits
  std::string Error;        // why the handshake failed
};

class TCertificateProbe : public QObject {
  Q_OBJECT

 public:
  TCertificateProbe(const std::string& host, uint16_t port,
                    std::function<void(TProbeResult)> on_result, QObject* parent = nullptr);
  ~TCertificateProbe() override;

 private:
  class TSeenStore;
  std::function<void(TProbeResult)> on_result_;
  std::shared_ptr<TSeenStore> seen_;
  TUiExecutor ui_;
  std::unique_ptr<net::TIoThreads> io_;
  std::unique_ptr<net::THttpClient> client_;
  bool done_ = false;
};

// The name a pin store gives `host:port` (see net/pin_store.h).
std::string PinName(const std::string& host, uint16_t port);

}  // namespace talvenor::client
