#pragma once
// OpenSSL contexts for both sides, and the pin check of a finished client handshake.

#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "net/tls.h"

namespace talvenor::net::detail {

using TSslContext = std::shared_ptr<SSL_CTX>;

// Throws TTlsError with a text naming the file or step that failed.
TSslContext MakeServerContext(const TServerTls& tls);
TSslContext MakeClientContext();

// SHA-256 fingerprint of the peer's certificate, empty when it sent none.
std::string PeerFingerprint(SSL* ssl);

// The fingerprint of a certificate in hex; empty on failure.
std::string Fingerprint(X509* cert);

}  // namespace talvenor::net::detail
