#include "server/store/password.h"

#include <sodium.h>

#include <atomic>

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace talvenor::store {

namespace {

void InitSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium cannot be initialised");
}

// Each running hash holds its whole memory cost; bound how many run at once.
std::counting_semaphore<>& HashSlots() {
  static std::counting_semaphore<> slots(
      static_cast<std::ptrdiff_t>(std::max(2u, std::thread::hardware_concurrency())));
  return slots;
}

class TSlot {
 public:
  TSlot() { HashSlots().acquire(); }
  ~TSlot() { HashSlots().release(); }
  TSlot(const TSlot&) = delete;
  TSlot& operator=(const TSlot&) = delete;
};

// Constant time over the longer of the two, so a plain comparison does not tell how many
// leading characters matched.
bool SameBytes(std::string_view a, std::string_view b) {
  const size_t n = std::max(a.size(), b.size());
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

}  // namespace

bool IsProtectedPassword(std::string_view stored) {
  return stored.starts_with("$argon2id$") || stored.starts_with("$argon2i$");
}

std::string HashPassword(std::string_view password, const TPasswordCost& cost) {
  if (password.empty()) return {};
  InitSodium();
  char out[crypto_pwhash_STRBYTES];
  TSlot slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.Ops, cost.MemBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("not enough memory to hash a password");
  return std::string(out);
}

namespace {
std::atomic<uint64_t> g_hash_checks{0};
}  // namespace

uint64_t PasswordHashChecks() {
  return g_hash_checks.load(std::memory_order_relaxed);
}

TPasswordCheck CheckPassword(std::string_view stored, std::string_view password,
                             const TPasswordCost& cost, const TCheckTurn& turn) {
  TPasswordCheck r;
  if (!IsProtectedPassword(stored)) {
    r.Ok = SameBytes(stored, password);
    r.Rehash = r.Ok && !password.empty();
    return r;
  }
  InitSodium();
  // The verifier wants a NUL-terminated string no longer than the hash form allows.
  if (stored.size() >= crypto_pwhash_STRBYTES) return r;
  const std::string hash(stored);
  {
    TSlot slot;
    if (turn.GoOn && !turn.GoOn()) {
      r.Skipped = true;
      return r;
    }
    r.Ok = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
    g_hash_checks.fetch_add(1, std::memory_order_relaxed);
    if (turn.Done) turn.Done(r.Ok);
  }
  if (r.Ok) r.Rehash = crypto_pwhash_str_needs_rehash(hash.c_str(), cost.Ops, cost.MemBytes) != 0;
  return r;
}

std::string GeneratePassword(size_t length) {
  InitSodium();
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i)
    out.push_back(kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))]);
  return out;
}

}  // namespace talvenor::store
