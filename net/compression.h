#pragma once
// zlib streams (the "deflate" content coding of HTTP) for call and result bodies.

#include <cstddef>
#include <functional>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::net {

class TCompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Level as zlib takes it: -1 the library's default, 0 stored blocks, 1 fastest .. 9 smallest.
std::string Deflate(std::string_view data, int level = -1);

// A part of a body deflated on its own, to be joined with others into one zlib stream: a part
// that many answers share is deflated once and not again for each of them.
struct TDeflatedPart {
  std::string Blocks;    // deflate blocks, none of them final, ending on a byte boundary
  uint32_t Adler = 1;    // the Adler-32 of the plain bytes
  size_t PlainSize = 0;  // how many plain bytes they hold
};

TDeflatedPart DeflatePart(std::string_view data, int level = -1);

// One zlib stream of the parts' plain bytes one after another, as Inflate reads it.
std::string JoinDeflated(const std::vector<const TDeflatedPart*>& parts);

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
