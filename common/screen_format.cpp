#include "common/screen_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvenor::screen {

int ColorLimitBytes(TrdColorLimit limit) {
  switch (limit) {
    case rdColor8bit: return 1;
    case rdColor16bit: return 2;
    case rdColor4bit: return 0;
    default: return 4;
  }
}

int BytesPerPixel(int screen_bits, TrdColorLimit limit) {
  int bytes;
  if (screen_bits >= 1 && screen_bits <= 4) {
    bytes = 0;
  } else if (screen_bits >= 5 && screen_bits <= 8) {
    bytes = 1;
  } else if (screen_bits >= 9 && screen_bits <= 16) {
    bytes = 2;
  } else if (screen_bits == 32) {
    bytes = 4;
  } else {
    bytes = 3;
  }
  bytes = std::min(bytes, ColorLimitBytes(limit));
  return bytes == 3 ? 2 : bytes;
}

uint32_t PixelMask(TrdColorLimit limit, int bytes_per_pixel) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Masks {
    uint32_t m16, m32;
  };
  static constexpr Masks kTable[] = {
      {0xCF38CF38u, 0x00E0E0E0u},  // rdColor8bit
      {kNone, 0x80F8F8F8u},        // rdColor16bit
      {0x8E308E30u, 0x00C0C0C0u},  // rdColor4bit
      {0x8E308E30u, 0x00C0C0C0u},  // rdColor6bit
      {0xCF38CF38u, 0x00E0E0E0u},  // rdColor9bit
      {0xEFBCEFBCu, 0x00F0F0F0u},  // rdColor12bit
      {0xFFF0FFF0u, 0x00F8F8F8u},  // rdColor15bit
      {kNone, 0x00FCFCFCu},        // rdColor18bit
      {kNone, 0x00FEFEFEu},        // rdColor21bit
      {kNone, kNone},              // rdColor32bit
  };
  if (limit > rdColor32bit) return kNone;
  if (bytes_per_pixel == 2) return kTable[limit].m16;
  if (bytes_per_pixel == 4) return kTable[limit].m32;
  return kNone;
}

void ApplyPixelMask(std::span<uint8_t> data, uint32_t mask) {
  if (mask == 0xFFFFFFFFu) return;
  const size_t words = data.size() / 4;
  uint8_t* p = data.data();
  // memcpy keeps this free of alignment and aliasing assumptions; it compiles to plain loads.
  for (size_t i = 0; i < words; ++i, p += 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    w &= mask;
    std::memcpy(p, &w, 4);
  }
}

int BlockHeight(int height, int64_t row_bytes, int blocks, int64_t byte_limit) {
  if (height <= 0) return 0;
  int64_t rows;
  if (blocks >= 2) {
    rows = height / blocks;
  } else if (byte_limit > 0 && row_bytes > 0) {
    rows = byte_limit / row_bytes;
  } else {
    return height;
  }
  return static_cast<int>(std::min<int64_t>(std::max<int64_t>(rows, 2), height));
}

std::vector<TBlock> BlockLayout(int height, int64_t row_bytes, int blocks, int64_t byte_limit) {
  std::vector<TBlock> out;
  if (height <= 0 || row_bytes <= 0) return out;
  const int block_height = BlockHeight(height, row_bytes, blocks, byte_limit);
  int count = height / block_height;
  if (blocks >= 2) count = std::min(count, blocks);
  const int64_t total = row_bytes * height;
  const int64_t size = int64_t{block_height} * row_bytes;
  out.reserve(count);
  for (int i = 0; i + 1 < count; ++i) out.push_back({total - (i + 1) * size, size, block_height});
  const int last_rows = height - (count - 1) * block_height;
  out.push_back({0, int64_t{last_rows} * row_bytes, last_rows});
  return out;
}

namespace {

uint8_t Level(int i, int steps) {
  return static_cast<uint8_t>(std::lround(i * 255.0 / steps));
}

std::array<TRGB, 256> MakePalette8() {
  std::array<TRGB, 256> p{};
  p[0] = {0, 0, 128};
  p[1] = {0, 128, 0};
  p[2] = {128, 0, 0};
  p[3] = {0, 128, 128};
  p[4] = {128, 128, 0};
  p[5] = {128, 0, 128};
  size_t n = 6;
  for (int b = 0; b < 5; ++b)
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 7; ++g) p[n++] = {Level(r, 5), Level(g, 6), Level(b, 4)};
  for (int j = 1; j <= 40; ++j) {
    const uint8_t v = Level(j, 41);
    p[n++] = {v, v, v};
  }
  return p;
}

}  // namespace

const std::array<TRGB, 256>& Palette8() {
  static const std::array<TRGB, 256> p = MakePalette8();
  return p;
}

const std::array<TRGB, 16>& Palette4() {
  static const std::array<TRGB, 16> p = {{
      {0, 0, 0},
      {128, 0, 0},
      {0, 128, 0},
      {128, 128, 0},
      {0, 0, 128},
      {128, 0, 128},
      {0, 128, 128},
      {192, 192, 192},
      {128, 128, 128},
      {255, 0, 0},
      {0, 255, 0},
      {255, 255, 0},
      {0, 0, 255},
      {255, 0, 255},
      {0, 255, 255},
      {255, 255, 255},
  }};
  return p;
}

std::string PaletteRecord(int bytes_per_pixel) {
  std::span<const TRGB> entries;
  if (bytes_per_pixel == 1) {
    entries = Palette8();
  } else if (bytes_per_pixel == 0) {
    entries = Palette4();
  } else {
    return {};
  }
  std::string out(kPaletteRecordBytes, '\0');
  out[0] = 0x00;
  out[1] = 0x03;
  out[2] = static_cast<char>(entries.size() & 0xFF);
  out[3] = static_cast<char>(entries.size() >> 8);
  for (size_t i = 0; i < entries.size(); ++i) {
    out[4 + i * 4] = static_cast<char>(entries[i].R);
    out[5 + i * 4] = static_cast<char>(entries[i].G);
    out[6 + i * 4] = static_cast<char>(entries[i].B);
  }
  return out;
}

bool ParsePaletteRecord(std::string_view data, std::vector<TRGB>& out) {
  if (data.size() < 4) return false;
  const size_t count = static_cast<uint8_t>(data[2]) | (size_t{static_cast<uint8_t>(data[3])} << 8);
  if (count > 256 || data.size() < 4 + count * 4) return false;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = {static_cast<uint8_t>(data[4 + i * 4]), static_cast<uint8_t>(data[5 + i * 4]),
              static_cast<uint8_t>(data[6 + i * 4])};
  }
  return true;
}

}  // namespace talvenor::screen
