#include "net/tls.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "net/detail/tls_context.h"

namespace talvenor::net {

namespace fs = std::filesystem;

namespace {

template <class T, void (*F)(T*)>
struct TFree {
  void operator()(T* p) const { F(p); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TFree<EVP_PKEY, EVP_PKEY_free>>;
using TX509 = std::unique_ptr<X509, TFree<X509, X509_free>>;
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TBn = std::unique_ptr<BIGNUM, TFree<BIGNUM, BN_free>>;
using TExt = std::unique_ptr<X509_EXTENSION, TFree<X509_EXTENSION, X509_EXTENSION_free>>;

std::string OpenSslText() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "unknown OpenSSL error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

[[noreturn]] void Fail(const std::string& what) {
  throw TTlsError(what + ": " + OpenSslText());
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, n > 0 ? static_cast<size_t>(n) : 0);
}

void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  TExt ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) Fail("certificate extension");
}

// Writes through a temporary file in the same folder and renames it into place, so a
// crash leaves either no file or a whole one. A private file gets its mode before any
// byte of the key is in it.
void WriteFile(const fs::path& path, const std::string& text, bool owner_only) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // A key file is 0600 from its first moment, whatever the umask: restricted only after it
    // was made, it could be opened by another user in between. A stale temporary file from
    // an earlier attempt (or one planted by someone else) is replaced, not reused.
    std::error_code ec;
    fs::remove(tmp, ec);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          owner_only ? 0600 : 0644);
    if (fd < 0) throw TTlsError("cannot write " + tmp.string() + ": " + std::strerror(errno));
    bool ok = !owner_only || ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) done += static_cast<size_t>(n);
    }
    const int err = errno;
    ::close(fd);
    if (!ok) throw TTlsError("cannot write " + tmp.string() + ": " + std::strerror(err));
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) throw TTlsError("cannot write " + path.string() + ": " + ec.message());
}

void MakePair(const TCertPair& pair, const std::string& cn) {
  TPkey key(EVP_EC_gen("P-256"));
  if (!key) Fail("key generation");
  TX509 cert(X509_new());
  if (!cert || !X509_set_version(cert.get(), 2)) Fail("certificate");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("random serial");
  serial[0] &= 0x7f;
  TBn bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get()))) Fail("serial");
  // A day back covers clocks that run a little behind the server's.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
  if (!X509_set_pubkey(cert.get(), key.get())) Fail("public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                  reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0))
    Fail("subject");
  X509_set_issuer_name(cert.get(), name);
  AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  if (!X509_sign(cert.get(), key.get(), EVP_sha256())) Fail("signature");

  TBio key_pem(BIO_new(BIO_s_mem()));
  if (!key_pem ||
      !PEM_write_bio_PrivateKey(key_pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    Fail("key file");
  TBio cert_pem(BIO_new(BIO_s_mem()));
  if (!cert_pem || !PEM_write_bio_X509(cert_pem.get(), cert.get())) Fail("certificate file");
  // The key first: a certificate on disk always has its key beside it.
  WriteFile(pair.Key, BioText(key_pem.get()), true);
  WriteFile(pair.Cert, BioText(cert_pem.get()), false);
}

}  // namespace

TCertPair EnsureSelfSignedCertificate(const fs::path& folder, const std::string& common_name) {
  TCertPair pair{folder / kCertFileName, folder / kKeyFileName};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw TTlsError("cannot create " + folder.string() + ": " + ec.message());
  const bool has_cert = fs::exists(pair.Cert, ec);
  const bool has_key = fs::exists(pair.Key, ec);
  if (has_cert && has_key) return pair;
  if (has_cert)
    throw TTlsError("the certificate " + pair.Cert.string() + " has no key file " +
                    pair.Key.string());
  MakePair(pair, common_name);
  return pair;
}

std::string CertificateFingerprint(const fs::path& pem_file) {
  TBio bio(BIO_new_file(pem_file.string().c_str(), "r"));
  if (!bio) Fail("cannot read " + pem_file.string());
  TX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) Fail("no certificate in " + pem_file.string());
  return detail::Fingerprint(cert.get());
}

namespace detail {

std::string Fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!cert || !X509_digest(cert, EVP_sha256(), md, &n)) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string PeerFingerprint(SSL* ssl) {
  TX509 cert(SSL_get1_peer_certificate(ssl));
  return Fingerprint(cert.get());
}

namespace {

void CommonSetup(SSL_CTX* ctx) {
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(
      ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Idle connections (parked long polls above all) give their record buffers back.
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE |
                            SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // No session tickets unless the server keeps ticket keys (MakeServerContext).
  SSL_CTX_set_num_tickets(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
}

}  // namespace

TSslContext MakeServerContext(const TServerTls& tls) {
  TCertPair pair{tls.CertFile, tls.KeyFile};
  if (pair.Cert.empty() && pair.Key.empty()) {
    pair = EnsureSelfSignedCertificate(tls.Folder);
  } else if (pair.Cert.empty() || pair.Key.empty()) {
    throw TTlsError("a configured certificate needs both the certificate and the key file");
  }
  TSslContext ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) Fail("TLS context");
  CommonSetup(ctx.get());
  SSL_CTX_set_options(ctx.get(), SSL_OP_CIPHER_SERVER_PREFERENCE);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), pair.Cert.string().c_str()) != 1)
    Fail("certificate " + pair.Cert.string());
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), pair.Key.string().c_str(), SSL_FILETYPE_PEM) != 1)
    Fail("key " + pair.Key.string());
  if (SSL_CTX_check_private_key(ctx.get()) != 1)
    Fail("key " + pair.Key.string() + " does not belong to " + pair.Cert.string());
  if (!tls.TicketKeys.empty()) {
    if (tls.TicketKeys.size() != kTicketKeysSize) throw TTlsError("the TLS ticket keys are damaged");
    // One ticket per full handshake, sealed with keys that outlive a restart: a client's
    // second connection and its reconnects resume.
    SSL_CTX_set_num_tickets(ctx.get(), 1);
    std::string keys = tls.TicketKeys;
    if (SSL_CTX_set_tlsext_ticket_keys(ctx.get(), keys.data(), static_cast<long>(keys.size())) != 1)
      Fail("TLS ticket keys");
  }
  return ctx;
}

TSslContext MakeClientContext() {
  TSslContext ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!ctx) Fail("TLS context");
  CommonSetup(ctx.get());
  // Trust comes from the pinned fingerprint, checked after the handshake.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  return ctx;
}

}  // namespace detail
}  // namespace talvenor::net
