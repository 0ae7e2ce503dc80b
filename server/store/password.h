#pragma once
// Passwords of the server's users are kept as argon2id hashes in the libsodium string form
// ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"). A stored value in any other form is an older
// plain value: it must match exactly and is then replaced by a hash.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace talvenor::store {

// argon2id work factors. The default, 19 MiB of memory and two passes (one lane), is the
// commonly recommended minimum for argon2id and keeps a check near 50 ms of one core on a
// small server, where each client start checks the password twice (both connections).
// Tests of other things may pass Cheap() to stay fast.
struct TPasswordCost {
  uint64_t Ops = 2;
  size_t MemBytes = size_t{19456} << 10;

  static TPasswordCost Default() { return {}; }
  static TPasswordCost Cheap() { return {1, 8192}; }
  friend bool operator==(const TPasswordCost&, const TPasswordCost&) = default;
};

// True for a value in the protected (hashed) form.
bool IsProtectedPassword(std::string_view stored);

// Hashes with a fresh random salt. An empty password stays empty ("no password"), as the
// store has always kept it. Throws std::runtime_error when out of memory.
std::string HashPassword(std::string_view password, const TPasswordCost& cost);

struct TPasswordCheck {
  bool Ok = false;
  // The check passed, and the stored value should be replaced by HashPassword(password):
  // it was plain, or it was hashed with other work factors than `cost`.
  bool Rehash = false;
  // The turn's GoOn said no: nothing was checked (Ok is false).
  bool Skipped = false;
};

// Around the hash of a check, while it holds its turn: GoOn is asked first, and false skips
// the check (a flood's later attempts need no hash once the earlier ones have closed the
// login); Done hears the outcome before the turn passes on, so that whoever waits next
// knows it.
struct TCheckTurn {
  std::function<bool()> GoOn;
  std::function<void(bool ok)> Done;
};

// Letter case counts. At most a few checks run at once in the whole process, so that a flood
// of logins cannot take the hash's memory many times over; a check of a hashed value may
// wait for its turn. `turn` is used for hashed values only.
TPasswordCheck CheckPassword(std::string_view stored, std::string_view password,
                             const TPasswordCost& cost, const TCheckTurn& turn = {});

// A random password of `length` letters and digits without look-alikes (0/O, 1/l/I).
std::string GeneratePassword(size_t length = 16);

// Stored password hashes checked by this process so far (each is tens of milliseconds of a
// core): what resumption tickets save is counted by it.
uint64_t PasswordHashChecks();

}  // namespace talvenor::store
