// Feeds screen data to the control's decoder. An input starting with 0 is turned into a
// well-formed record of small geometry with fuzzed blocks, so that the block and "zip" paths
// are reached; any other input goes to the decoder as it is.
#include <zlib.h>

#include <cstdint>
#include <string>

#include "common/codec.h"
#include "common/screen_data.h"

namespace {

using namespace talvenor;

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() { return n ? (--n, *p++) : 0; }
  std::string Bytes(size_t len) {
    len = std::min(len, n);
    std::string s(reinterpret_cast<const char*>(p), len);
    p += len;
    n -= len;
    return s;
  }
};

std::string Structured(Reader r) {
  TRecord rec;
  const int bytes[] = {0, 1, 2, 4};
  rec.Append("res", TRecord{{"Width", int32_t{r.Byte()} - 8},
                            {"Height", int32_t{r.Byte() % 64}},
                            {"Bits", 32},
                            {"Bytes", bytes[r.Byte() % 4]}});
  TArray blocks;
  while (r.n > 0) {
    const int32_t at = static_cast<int32_t>(r.Byte()) * 16 - 64;
    const uint8_t kind = r.Byte();
    std::string img = r.Bytes(r.Byte());
    if (kind & 1) {
      uLongf size = compressBound(img.size());
      std::string z(size, '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(img.data()), img.size(), 1);
      z.resize(size);
      if (kind & 2) z.resize(z.size() / 2);  // cut short
      blocks.emplace_back(TRecord{{"at", at}, {"zip", TValue::Bytes(z)}});
    } else {
      blocks.emplace_back(TRecord{{"at", at}, {"img", TValue::Bytes(img)}});
    }
  }
  rec.Append("scr", std::move(blocks));
  return Encode(TValue(std::move(rec)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  screen::TScreenDecoder decoder;
  const std::string input = size > 0 && data[0] == 0
                                ? Structured({data + 1, size - 1})
                                : std::string(reinterpret_cast<const char*>(data), size);
  try {
    decoder.Decode(input);
  } catch (const screen::TScreenError&) {
  }
  return 0;
}
