#pragma once
// Signed program files. A release is signed by appending a trailer to the program file:
//
//   [program bytes][public key, 32 bytes][signature, 64 bytes]["TVSIGNv1", 8 bytes]
//
// The signature is Ed25519 (the pre-hashed form, so that files are signed and checked in a
// stream) over a fixed context text, the program bytes and the public key. The trailer does
// not disturb the program: an ELF loader ignores bytes after the last segment, and the
// version note (program_version.h) is read from inside the file. Two files come from the
// same signer when their trailers carry the same public key; a client takes an update only
// from the key of its own trailer.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvenor {

class TSignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kSignPublicKeyBytes = 32;
inline constexpr size_t kSignSecretKeyBytes = 64;
inline constexpr size_t kSignatureBytes = 64;
inline constexpr std::string_view kSignatureMagic = "TVSIGNv1";
inline constexpr size_t kSignatureTrailerBytes =
    kSignPublicKeyBytes + kSignatureBytes + kSignatureMagic.size();

// A key pair as raw bytes. The secret part never leaves the release machine.
struct TSigningKey {
  std::string Public;  // kSignPublicKeyBytes
  std::string Secret;  // kSignSecretKeyBytes
};

TSigningKey MakeSigningKey();

// The trailer that signs `program` (the bytes without any trailer). Throws TSignatureError
// for a key of the wrong size.
std::string SignatureTrailer(std::string_view program, const TSigningKey& key);

struct TSignatureCheck {
  enum TState {
    Valid,     // the trailer's signature holds for the bytes before it
    Unsigned,  // no trailer at the end
    Invalid,   // a trailer whose signature does not hold (changed or cut file)
  };
  TState State = Unsigned;
  std::string PublicKey;    // the trailer's key, when there is a trailer
  size_t ProgramBytes = 0;  // the size without the trailer
  bool Ok() const { return State == Valid; }
};

TSignatureCheck CheckSignature(std::string_view file_bytes);
// The same for a file, read in a stream. A file that cannot be read throws TSignatureError.
TSignatureCheck CheckSignatureFile(const std::filesystem::path& file);

// Signs the file in place, replacing an earlier trailer: the signed copy is written beside
// it and renamed over it, keeping the file's mode. Throws TSignatureError.
void SignProgramFile(const std::filesystem::path& file, const TSigningKey& key);

// Key files: one base64 line. The secret file is made with mode 0600 and never replaced.
void WriteKeyFiles(const TSigningKey& key, const std::filesystem::path& secret_file,
                   const std::filesystem::path& public_file);
// Reads a secret key file (the public key is derived from it). Throws TSignatureError.
TSigningKey ReadSecretKeyFile(const std::filesystem::path& file);
// Reads a public key file. Throws TSignatureError.
std::string ReadPublicKeyFile(const std::filesystem::path& file);

std::string KeyToBase64(std::string_view raw);

}  // namespace talvenor
