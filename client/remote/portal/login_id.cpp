#include "client/remote/portal/login_id.h"

#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

namespace talvenor::remote {

std::string NewLoginID() {
  unsigned char g[16];
  if (RAND_bytes(g, sizeof g) != 1) throw std::runtime_error("no random bytes for a login id");
  // A version 4 GUID. Written as the platform writes one: the first three parts as numbers
  // (little-endian in memory), then the last eight bytes in order.
  g[7] = static_cast<unsigned char>((g[7] & 0x0F) | 0x40);
  g[8] = static_cast<unsigned char>((g[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(32);
  auto put = [&](unsigned char b) {
    out += hex[b >> 4];
    out += hex[b & 15];
  };
  for (int i = 3; i >= 0; --i) put(g[i]);
  for (int i = 5; i >= 4; --i) put(g[i]);
  for (int i = 7; i >= 6; --i) put(g[i]);
  for (int i = 8; i < 16; ++i) put(g[i]);
  return out;
}

}  // namespace talvenor::remote
