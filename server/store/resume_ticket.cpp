#include "server/store/resume_ticket.h"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/secret.h"
#include "server/store/private_files.h"

namespace talvenor::store {

namespace {

constexpr std::string_view kPrefix = "t1.";
constexpr size_t kPayload = 4 + 8 + 8;
constexpr size_t kMac = crypto_auth_hmacsha256_BYTES;
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

void PutLE(unsigned char* p, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint64_t GetLE(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

void Initialise() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

}  // namespace

TTicketKey TTicketKey::Random() {
  Initialise();
  TBytes b{};
  crypto_auth_hmacsha256_keygen(b.data());
  return TTicketKey(b);
}

std::string TTicketKey::Make(const TTicketFields& f) const {
  unsigned char raw[kPayload + kMac];
  PutLE(raw, static_cast<uint32_t>(f.UID), 4);
  PutLE(raw + 4, static_cast<uint64_t>(f.Generation), 8);
  PutLE(raw + 12, static_cast<uint64_t>(f.Expires), 8);
  crypto_auth_hmacsha256(raw + kPayload, raw, kPayload, bytes_.data());
  std::string out(kPrefix);
  char text[sodium_base64_ENCODED_LEN(sizeof raw, kVariant)];
  sodium_bin2base64(text, sizeof text, raw, sizeof raw, kVariant);
  out += text;
  return out;
}

std::optional<TTicketFields> TTicketKey::Read(std::string_view ticket) const {
  if (!ticket.starts_with(kPrefix)) return std::nullopt;
  ticket.remove_prefix(kPrefix.size());
  unsigned char raw[kPayload + kMac];
  size_t len = 0;
  if (ticket.size() != sodium_base64_ENCODED_LEN(sizeof raw, kVariant) - 1 ||
      sodium_base642bin(raw, sizeof raw, ticket.data(), ticket.size(), nullptr, &len, nullptr,
                        kVariant) != 0 ||
      len != sizeof raw)
    return std::nullopt;
  if (crypto_auth_hmacsha256_verify(raw + kPayload, raw, kPayload, bytes_.data()) != 0)
    return std::nullopt;
  TTicketFields f;
  f.UID = static_cast<int32_t>(GetLE(raw, 4));
  f.Generation = static_cast<int64_t>(GetLE(raw + 4, 8));
  f.Expires = static_cast<int64_t>(GetLE(raw + 12, 8));
  return f;
}

TTicketKey LoadTicketKey(const std::filesystem::path& file, const TSecretBox& box) {
  Initialise();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    const TTicketKey key = TTicketKey::Random();
    const std::string plain(reinterpret_cast<const char*>(key.Bytes().data()), TTicketKey::kSize);
    const std::string sealed = box.Protect(plain);
    if (!CreatePrivateFile(file)) throw std::runtime_error("cannot make " + file.string());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << sealed << "\n";
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    return key;
  }
  std::ifstream in(file, std::ios::binary);
  std::string sealed;
  std::getline(in, sealed);
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + file.string());
  const std::string plain = box.Unprotect(sealed);
  if (plain.size() != TTicketKey::kSize)
    throw std::runtime_error("the ticket key " + file.string() + " is damaged");
  TTicketKey::TBytes b{};
  std::copy(plain.begin(), plain.end(), b.begin());
  return TTicketKey(b);
}

}  // namespace talvenor::store
