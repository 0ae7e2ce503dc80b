#pragma once
// SHA-256 of a file's bytes as they pass, kept between chunks: the proof that a received
// file, or the part of it kept from an earlier try, holds what the sender read.

#include <memory>
#include <string>
#include <string_view>

namespace talvenor::remote {

class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256& o);
  TSha256& operator=(const TSha256& o);
  TSha256(TSha256&&) noexcept;
  TSha256& operator=(TSha256&&) noexcept;

  void Add(std::string_view bytes);
  void Add(const void* data, size_t n);
  // The digest, in lower-case hex, of everything added so far (the state stays usable).
  std::string Hex() const;
  void Reset();

 private:
  struct TState;
  std::unique_ptr<TState> s_;
};

std::string Sha256Hex(std::string_view bytes);

// The digest of the first `bytes` bytes of the open file `fd`, added to `sum`; false when
// the file holds fewer.
bool AddFilePrefix(int fd, int64_t bytes, TSha256& sum);

}  // namespace talvenor::remote
