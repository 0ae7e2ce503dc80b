#pragma once
// Resumption tickets: what a client that signed in with its password may show instead of it
// for a while, so that a server restart does not cost every client a password hash. A
// ticket names the user's id, the user's ticket generation (a password or rights change
// bumps it, see ticket_generations.h) and its expiry, authenticated with the server's
// ticket key (HMAC-SHA-256). It is opaque to clients and never logged.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {
class TSecretBox;
}

namespace talvenor::store {

struct TTicketFields {
  int32_t UID = -1;
  int64_t Generation = 0;
  int64_t Expires = 0;  // seconds since the epoch
  friend bool operator==(const TTicketFields&, const TTicketFields&) = default;
};

class TTicketKey {
 public:
  static constexpr size_t kSize = 32;
  using TBytes = std::array<unsigned char, kSize>;

  explicit TTicketKey(const TBytes& bytes) : bytes_(bytes) {}
  static TTicketKey Random();

  // "t1." followed by the fields and their MAC in URL-safe Base64.
  std::string Make(const TTicketFields& fields) const;
  // The fields of a ticket this key made; nothing for any other text (malformed, forged, of
  // another key). The MAC is compared in constant time. Expiry is the caller's to check.
  std::optional<TTicketFields> Read(std::string_view ticket) const;

  const TBytes& Bytes() const { return bytes_; }

 private:
  TBytes bytes_;
};

// The key kept in `file`, sealed with `box`; made (mode 0600) when the file is missing, so
// that tickets outlive a restart and replacing the file refuses every earlier ticket. Throws
// std::runtime_error when the file cannot be read, opened or made.
TTicketKey LoadTicketKey(const std::filesystem::path& file, const TSecretBox& box);

}  // namespace talvenor::store
