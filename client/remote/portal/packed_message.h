#pragma once
// A packed message: one function record, or an array of them, in the value encoding and
// deflated. It is what the gateway relays between users, as an 8-bit string.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/value.h"

namespace talvenor::remote {

// The most a packed message may inflate to. A screen update of a large desktop is a few
// megabytes; a peer cannot make the receiver allocate beyond this.
inline constexpr size_t kMaxUnpackedBytes = size_t{64} << 20;

class TPackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `messages` is a function record or an array of them; `level` is zlib's (-1 .. 9).
std::string PackMessages(const TValue& messages, int level);

// The function records of a packed message, in order; items of an array that are not
// function records are skipped. Throws TPackError for anything malformed or too large.
std::vector<TFunction> UnpackMessages(std::string_view packed,
                                      size_t max_bytes = kMaxUnpackedBytes);

}  // namespace talvenor::remote
