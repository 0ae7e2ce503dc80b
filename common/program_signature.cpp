#include "common/program_signature.h"

#include <sodium.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace talvenor {

namespace fs = std::filesystem;

namespace {

// Binds a signature to its purpose: a signature made for anything else never verifies here.
constexpr std::string_view kContext{"Talvenor program signature v1\0", 30};

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

void InitSodium() {
  if (sodium_init() < 0) throw TSignatureError("the crypto library cannot start");
}

class TSigner {
 public:
  TSigner() {
    InitSodium();
    crypto_sign_init(&state_);
    Update(kContext);
  }
  void Update(std::string_view part) { crypto_sign_update(&state_, Bytes(part), part.size()); }
  std::string Create(const std::string& secret) {
    std::string sig(kSignatureBytes, '\0');
    crypto_sign_final_create(&state_, reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             Bytes(secret));
    return sig;
  }
  bool Verify(std::string_view sig, std::string_view pub) {
    std::string copy(sig);  // final_verify takes a non-const pointer
    return crypto_sign_final_verify(&state_, reinterpret_cast<unsigned char*>(copy.data()),
                                    Bytes(pub)) == 0;
  }

 private:
  crypto_sign_state state_;
};

struct TTrailer {
  std::string PublicKey;
  std::string Signature;
};

// The trailer at the end of `tail` (the last kSignatureTrailerBytes of a file), if any.
bool ParseTrailer(std::string_view tail, TTrailer& t) {
  if (tail.size() != kSignatureTrailerBytes || !tail.ends_with(kSignatureMagic)) return false;
  t.PublicKey = std::string(tail.substr(0, kSignPublicKeyBytes));
  t.Signature = std::string(tail.substr(kSignPublicKeyBytes, kSignatureBytes));
  return true;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw TSignatureError("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string FromBase64(std::string_view text, const fs::path& file) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  std::string raw(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw TSignatureError(file.string() + " does not hold a key");
  raw.resize(len);
  return raw;
}

void WriteNew(const fs::path& p, const std::string& text, fs::perms perms) {
  std::error_code ec;
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // "x": never replaces a key someone already has.
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(p.string().c_str(), "wx"), &std::fclose);
  if (!f) throw TSignatureError("cannot make " + p.string() + " (does it exist already?)");
  fs::permissions(p, perms, fs::perm_options::replace, ec);
  if (ec) throw TSignatureError("cannot set the mode of " + p.string());
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fflush(f.get()) != 0)
    throw TSignatureError("cannot write " + p.string());
}

}  // namespace

TSigningKey MakeSigningKey() {
  InitSodium();
  TSigningKey k;
  k.Public.assign(kSignPublicKeyBytes, '\0');
  k.Secret.assign(kSignSecretKeyBytes, '\0');
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.Public.data()),
                      reinterpret_cast<unsigned char*>(k.Secret.data()));
  return k;
}

std::string SignatureTrailer(std::string_view program, const TSigningKey& key) {
  if (key.Public.size() != kSignPublicKeyBytes || key.Secret.size() != kSignSecretKeyBytes)
    throw TSignatureError("the signing key has the wrong size");
  TSigner s;
  s.Update(program);
  s.Update(key.Public);
  return key.Public + s.Create(key.Secret) + std::string(kSignatureMagic);
}

TSignatureCheck CheckSignature(std::string_view file_bytes) {
  TSignatureCheck c;
  c.ProgramBytes = file_bytes.size();
  TTrailer t;
  if (file_bytes.size() < kSignatureTrailerBytes ||
      !ParseTrailer(file_bytes.substr(file_bytes.size() - kSignatureTrailerBytes), t))
    return c;
  c.ProgramBytes = file_bytes.size() - kSignatureTrailerBytes;
  c.PublicKey = t.PublicKey;
  TSigner s;
  s.Update(file_bytes.substr(0, c.ProgramBytes));
  s.Update(t.PublicKey);
  c.State = s.Verify(t.Signature, t.PublicKey) ? TSignatureCheck::Valid : TSignatureCheck::Invalid;
  return c;
}

TSignatureCheck CheckSignatureFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TSignatureError("cannot read " + file.string());
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  TSignatureCheck c;
  if (size < 0) throw TSignatureError("cannot read " + file.string());
  c.ProgramBytes = static_cast<size_t>(size);
  if (c.ProgramBytes < kSignatureTrailerBytes) return c;
  std::string tail(kSignatureTrailerBytes, '\0');
  in.seekg(size - static_cast<std::streamoff>(kSignatureTrailerBytes));
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
    throw TSignatureError("cannot read " + file.string());
  TTrailer t;
  if (!ParseTrailer(tail, t)) return c;
  c.ProgramBytes -= kSignatureTrailerBytes;
  c.PublicKey = t.PublicKey;
  TSigner s;
  in.seekg(0);
  std::string buf(1 << 16, '\0');
  size_t left = c.ProgramBytes;
  while (left > 0) {
    const size_t n = std::min(left, buf.size());
    if (!in.read(buf.data(), static_cast<std::streamsize>(n)))
      throw TSignatureError("cannot read " + file.string());
    s.Update(std::string_view(buf.data(), n));
    left -= n;
  }
  s.Update(t.PublicKey);
  c.State = s.Verify(t.Signature, t.PublicKey) ? TSignatureCheck::Valid : TSignatureCheck::Invalid;
  return c;
}

void SignProgramFile(const fs::path& file, const TSigningKey& key) {
  std::string bytes = ReadAll(file);
  TTrailer old;
  if (bytes.size() >= kSignatureTrailerBytes &&
      ParseTrailer(std::string_view(bytes).substr(bytes.size() - kSignatureTrailerBytes), old))
    bytes.resize(bytes.size() - kSignatureTrailerBytes);
  bytes += SignatureTrailer(bytes, key);

  std::error_code ec;
  const fs::perms mode = fs::status(file, ec).permissions();
  fs::path tmp = file;
  tmp += ".signing-" + std::to_string(std::random_device()());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
      fs::remove(tmp, ec);
      throw TSignatureError("cannot write " + tmp.string());
    }
  }
  fs::permissions(tmp, mode, fs::perm_options::replace, ec);
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw TSignatureError("cannot replace " + file.string());
  }
}

std::string KeyToBase64(std::string_view raw) {
  InitSodium();
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  std::string b64(sodium_base64_encoded_len(raw.size(), variant), '\0');
  sodium_bin2base64(b64.data(), b64.size(), Bytes(raw), raw.size(), variant);
  b64.resize(b64.size() - 1);  // the terminating NUL
  return b64;
}

void WriteKeyFiles(const TSigningKey& key, const fs::path& secret_file,
                   const fs::path& public_file) {
  std::error_code ec;
  if (fs::exists(secret_file, ec) || fs::exists(public_file, ec))
    throw TSignatureError("a key file exists already; a new key would lock out every client");
  WriteNew(secret_file, KeyToBase64(key.Secret) + "\n",
           fs::perms::owner_read | fs::perms::owner_write);
  WriteNew(public_file, KeyToBase64(key.Public) + "\n",
           fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
               fs::perms::others_read);
}

TSigningKey ReadSecretKeyFile(const fs::path& file) {
  InitSodium();
  TSigningKey k;
  k.Secret = FromBase64(ReadAll(file), file);
  if (k.Secret.size() != kSignSecretKeyBytes)
    throw TSignatureError(file.string() + " does not hold a secret signing key");
  k.Public.assign(kSignPublicKeyBytes, '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(k.Public.data()), Bytes(k.Secret));
  return k;
}

std::string ReadPublicKeyFile(const fs::path& file) {
  std::string k = FromBase64(ReadAll(file), file);
  if (k.size() != kSignPublicKeyBytes)
    throw TSignatureError(file.string() + " does not hold a public signing key");
  return k;
}

}  // namespace talvenor
