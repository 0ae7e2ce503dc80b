#pragma once
// zlib streams (the "deflate" content coding of HTTP) for call and result bodies.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvenor::net {

class TCompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Level as zlib takes it: -1 the library's default, 0 stored blocks, 1 fastest .. 9 smallest.
std::string Deflate(std::string_view data, int level = -1);

// Inflates a whole zlib stream. Output beyond `max_bytes` stops it with TCompressionError,
// so a small body cannot blow up into an unbounded one.
std::string Inflate(std::string_view data, size_t max_bytes);

// Thrown when the memory an inflation asked for was not granted.
class TInflateRefused : public TCompressionError {
 public:
  using TCompressionError::TCompressionError;
};

// The same, asking `may_hold` before each growth of the output for the bytes it will hold
// at once while it grows (the old storage and the new); a false answer stops it with
// TInflateRefused.
std::string Inflate(std::string_view data, size_t max_bytes,
                    const std::function<bool(size_t bytes)>& may_hold);

}  // namespace talvenor::net
