// Feeds arbitrary bytes to the value decoder. Anything it accepts must encode back to a value
// that decodes to the same thing.
#include <cstdint>
#include <cstdlib>

#include "common/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvenor;
  TDecodeLimits limits;
  limits.MaxElements = 1 << 16;
  try {
    const TValue v = Decode(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    if (!(Decode(Encode(v)) == v)) std::abort();
  } catch (const TCodecError&) {
  }
  return 0;
}
