#pragma once
// TLS for the listener and the clients. The server makes itself a self-signed certificate
// on first start unless it is given one; clients pin each server's certificate (see
// pin_store.h) instead of trusting a certificate authority.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace talvenor::net {

class TTlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TServerTls {
  // Off only behind a TLS-terminating proxy, or in tests that want plain HTTP.
  bool Enabled = true;
  // A configured pair (PEM). When both are empty, the pair in `Folder` is used, made on
  // first start.
  std::filesystem::path CertFile;
  std::filesystem::path KeyFile;
  std::filesystem::path Folder;
  // kTicketKeysSize bytes that seal the TLS session tickets given to clients, kept by the
  // caller across restarts so that clients resume after one; empty: no tickets (every
  // handshake a full one).
  std::string TicketKeys;
};

inline constexpr size_t kTicketKeysSize = 80;  // name 16, HMAC key 32, AES key 32

// The names of the self-made pair inside its folder.
inline constexpr const char* kCertFileName = "server.crt";
inline constexpr const char* kKeyFileName = "server.key";

struct TCertPair {
  std::filesystem::path Cert;
  std::filesystem::path Key;
};

// Returns the pair in `folder`, making it first when neither file is there: an EC P-256 key
// (file readable by its owner only) and a self-signed certificate valid for ten years. A
// certificate whose key is missing is an error rather than a silent replacement, since a
// new certificate makes every pinned client refuse the server. Throws TTlsError.
TCertPair EnsureSelfSignedCertificate(const std::filesystem::path& folder,
                                      const std::string& common_name = "Talvenor Server");

// SHA-256 of the certificate (DER) as 64 lower-case hex digits: what clients pin, and what
// an operator compares when a client reports a changed certificate. Throws TTlsError.
std::string CertificateFingerprint(const std::filesystem::path& pem_file);

}  // namespace talvenor::net
