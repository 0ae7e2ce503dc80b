#pragma once
// The pixel format of a shared screen: how many bytes a transmitted pixel takes, how the
// colours are reduced before compression, how the image is cut into blocks, and the
// palettes that go with 8-bit and 4-bit images. Host and control both depend on these
// rules; the control only reads them back from "res" and "pal".

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::screen {

// Ordinals travel in "chgdesk" messages and gateway parameters.
enum TrdColorLimit : uint8_t {
  rdColor8bit,
  rdColor16bit,
  rdColor4bit,
  rdColor6bit,
  rdColor9bit,
  rdColor12bit,
  rdColor15bit,
  rdColor18bit,
  rdColor21bit,
  rdColor32bit,
};

// Bytes per transmitted pixel allowed by a colour limit: 1 (palette), 2, 0 (16-colour
// palette, two pixels per byte) or 4.
int ColorLimitBytes(TrdColorLimit limit);

// The transmitted bytes per pixel for a screen of `screen_bits` under a colour limit.
// 24-bit screens travel as 16-bit: there is no 3-byte transmitted format.
int BytesPerPixel(int screen_bits, TrdColorLimit limit);

// Bytes of one image row; at 4 bits two pixels share a byte.
inline int64_t RowBytes(int64_t width, int bytes_per_pixel) {
  return bytes_per_pixel == 0 ? width / 2 : width * bytes_per_pixel;
}

// The mask every 32-bit word of a grabbed block is ANDed with (at 16 bits a word holds two
// pixels). All ones where the limit keeps every bit, and for palette formats.
uint32_t PixelMask(TrdColorLimit limit, int bytes_per_pixel);

// ANDs each whole 32-bit word of `data` with `mask`; a trailing part shorter than a word
// is left alone, as the block codec sends it raw anyway.
void ApplyPixelMask(std::span<uint8_t> data, uint32_t mask);

// One band of whole rows of the image buffer. Rows are stored bottom row first, so the
// top block lies at the end of the buffer and the bottom one at offset 0.
struct TBlock {
  int64_t At = 0;    // byte offset in the image buffer
  int64_t Size = 0;  // bytes
  int Rows = 0;
  friend bool operator==(const TBlock&, const TBlock&) = default;
};

// Rows per block: with 2 or more blocks, height / blocks; with one block and a byte limit,
// limit / row bytes; both at least 2 rows and at most the height. Else the whole height.
int BlockHeight(int height, int64_t row_bytes, int blocks, int64_t byte_limit);

// The blocks of an image, numbered from the top, with rows per block from BlockHeight.
// With 2 or more blocks asked for there are at most that many; the last (bottom) block
// takes the rows that are left over and starts at 0.
std::vector<TBlock> BlockLayout(int height, int64_t row_bytes, int blocks, int64_t byte_limit);

// A palette as sent in "pal": a logical palette record of 1028 bytes, version 0x300, the
// entry count, then red, green, blue, flags per entry. At 4 bits it holds 16 entries.
inline constexpr size_t kPaletteRecordBytes = 1028;

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRGB&, const TRGB&) = default;
};

// The fixed 256-entry palette of 8-bit images: six dark colours, a 5 × 6 × 7 colour cube
// (blue outermost, green innermost) and 40 greys.
const std::array<TRGB, 256>& Palette8();
// The 16 colours of 4-bit images: the first and the last eight system colours.
const std::array<TRGB, 16>& Palette4();

// The "pal" bytes for an image of `bytes_per_pixel` (0 or 1); empty for other formats.
std::string PaletteRecord(int bytes_per_pixel);

// Reads a "pal" record. False when it is too short for the entry count it claims or claims
// more than 256 entries.
bool ParsePaletteRecord(std::string_view data, std::vector<TRGB>& out);

}  // namespace talvenor::screen
