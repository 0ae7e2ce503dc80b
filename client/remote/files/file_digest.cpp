#include "client/remote/files/file_digest.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace talvenor::remote {

struct TSha256::TState {
  EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
  ~TState() { EVP_MD_CTX_free(Ctx); }
};

TSha256::TSha256() : s_(std::make_unique<TState>()) {
  Reset();
}
TSha256::~TSha256() = default;
TSha256::TSha256(TSha256&&) noexcept = default;
TSha256& TSha256::operator=(TSha256&&) noexcept = default;

TSha256::TSha256(const TSha256& o) : s_(std::make_unique<TState>()) {
  if (!EVP_MD_CTX_copy_ex(s_->Ctx, o.s_->Ctx)) throw std::runtime_error("SHA-256 copy");
}

TSha256& TSha256::operator=(const TSha256& o) {
  if (this != &o && !EVP_MD_CTX_copy_ex(s_->Ctx, o.s_->Ctx))
    throw std::runtime_error("SHA-256 copy");
  return *this;
}

void TSha256::Reset() {
  if (!EVP_DigestInit_ex(s_->Ctx, EVP_sha256(), nullptr)) throw std::runtime_error("SHA-256");
}

void TSha256::Add(const void* data, size_t n) {
  if (n > 0) EVP_DigestUpdate(s_->Ctx, data, n);
}

void TSha256::Add(std::string_view bytes) {
  Add(bytes.data(), bytes.size());
}

std::string TSha256::Hex() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_MD_CTX_copy_ex(copy, s_->Ctx);
  EVP_DigestFinal_ex(copy, md, &n);
  EVP_MD_CTX_free(copy);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string Sha256Hex(std::string_view bytes) {
  TSha256 s;
  s.Add(bytes);
  return s.Hex();
}

bool AddFilePrefix(int fd, int64_t bytes, TSha256& sum) {
  std::vector<char> buf(size_t{1} << 20);
  int64_t at = 0;
  while (at < bytes) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(bytes - at, int64_t(buf.size())));
    const ssize_t n = ::pread(fd, buf.data(), want, at);
    if (n <= 0) return false;
    sum.Add(buf.data(), static_cast<size_t>(n));
    at += n;
  }
  return true;
}

}  // namespace talvenor::remote
