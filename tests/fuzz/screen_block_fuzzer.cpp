// Feeds arbitrary bytes to the screen block decoder, and checks that the encoders' output
// for the same bytes decodes back to them.
//
// Input: two bytes of target size (little-endian), then the encoded block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/screen_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvenor::screen;
  if (size < 2) return 0;
  const size_t room = data[0] | (size_t{data[1]} << 8);
  const std::string_view encoded(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<uint8_t> target(room, 0xA5);
  try {
    DecodeBlock(encoded, target);
  } catch (const TScreenError&) {
  }

  // The rest read as two frames of one block: full and delta encodings must restore them.
  const size_t half = (size - 2) / 2;
  const std::vector<uint8_t> before(data + 2, data + 2 + half);
  const std::vector<uint8_t> after(data + 2 + half, data + 2 + 2 * half);
  std::string full, delta;
  EncodeBlockFull(after, full);
  EncodeBlockDelta(after, before, delta);
  std::vector<uint8_t> a(half, 0), b = before;
  DecodeBlock(full, a);
  DecodeBlock(delta, b);
  if (a != after || b != after) std::abort();
  return 0;
}
