#include "common/secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "common/private_folder.h"

namespace talvenor {

namespace fs = std::filesystem;

namespace {

void InitSodium() {
  if (sodium_init() < 0) throw TSecretError("the crypto library cannot start");
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TSecretBox::TSecretBox(fs::path key_file) : key_file_(std::move(key_file)) {}

fs::path TSecretBox::DefaultKeyFile() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".config";
  } else {
    // Never a folder every user shares: whoever made it first would know the key.
    std::error_code ec;
    base = PrivateTempFolder(ec);
    if (base.empty())
      throw TSecretError("no private folder for the key file (HOME is not set): " + ec.message());
  }
  return base / "talvenor" / "secret.key";
}

std::string TSecretBox::Key() const {
  InitSodium();
  constexpr size_t n = crypto_secretbox_KEYBYTES;
  // Another process may be writing the key at this moment; give it a moment to finish.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (fs::exists(key_file_)) {
      std::string key = ReadAll(key_file_);
      if (key.size() == n) return key;
      if (key.size() > n) throw TSecretError("key file " + key_file_.string() + " is damaged");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::error_code ec;
    // A folder others may write would let them swap the key for one they know.
    MakePrivateFolder(key_file_.parent_path(), ec);
    // O_EXCL: made here or not at all, so two processes never end up with two keys; 0600 from
    // the first moment, so nobody can open it before it is restricted.
    const int fd =
        ::open(key_file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;  // someone else made it first, or the folder is not writable
    std::unique_ptr<FILE, int (*)(FILE*)> f(::fdopen(fd, "wb"), &std::fclose);
    if (!f) {
      ::close(fd);
      throw TSecretError("cannot write key file " + key_file_.string());
    }
    // The umask may have taken the owner's own rights.
    if (::fchmod(fd, 0600) != 0)
      throw TSecretError("cannot restrict key file " + key_file_.string());
    std::string key(n, '\0');
    randombytes_buf(key.data(), n);
    if (std::fwrite(key.data(), 1, n, f.get()) != n || std::fflush(f.get()) != 0)
      throw TSecretError("cannot write key file " + key_file_.string());
    return key;
  }
  throw TSecretError("cannot make or read key file " + key_file_.string());
}

std::string TSecretBox::Protect(std::string_view plain) const {
  const std::string key = Key();
  std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(box.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        reinterpret_cast<const unsigned char*>(key.data()));
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string b64(sodium_base64_encoded_len(box.size(), variant), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(box.data()),
                    box.size(), variant);
  b64.resize(b64.size() - 1);  // the terminating NUL
  return std::string(kPrefix) + b64;
}

std::string TSecretBox::Unprotect(std::string_view stored) const {
  if (!IsProtected(stored)) return std::string(stored);
  InitSodium();
  const std::string_view b64 = stored.substr(kPrefix.size());
  std::string box(b64.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), b64.data(),
                        b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    throw TSecretError("protected value is damaged");
  const std::string key = Key();
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
  const size_t clen = len - crypto_secretbox_NONCEBYTES;
  std::string plain(clen - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 nonce + crypto_secretbox_NONCEBYTES, clen, nonce,
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0)
    throw TSecretError("protected value is damaged or was sealed with another key (" +
                       key_file_.string() + ")");
  return plain;
}

}  // namespace talvenor
