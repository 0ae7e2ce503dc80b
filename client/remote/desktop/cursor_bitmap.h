#pragma once
// Cursor images as they travel in "cur": Windows bitmap files (the colour bitmap "I" and
// the mask bitmap "M"), written by the host and read, with every size and offset checked,
// by the control. A cursor image from a peer is the peer's word only: nothing in it is
// trusted before it has passed ReadBitmap.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::remote {

// Pixels as 0xAARRGGBB words (not premultiplied), top row first.
struct TBitmapImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// The largest cursor a control accepts; real cursors are at most 256 pixels a side (a mask
// of double height holds two images).
inline constexpr int kMaxCursorSide = 256;

// A bitmap file of `bits` per pixel (4 and 8: the fixed palettes of the screen formats, 16:
// 5-5-5, 32: with alpha).
std::string WriteBitmap(const TBitmapImage& image, int bits);
// A mask bitmap file, 4 bits per pixel: white (1) where the screen shows through, black (0)
// where the cursor's colour covers it.
std::string WriteMaskBitmap(const std::vector<bool>& transparent, int width, int height);

// Reads a bitmap file of 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or with bit
// fields. False for anything malformed, truncated or larger than `max_side` a side (twice
// that in height).
bool ReadBitmap(std::string_view file, TBitmapImage& out, int max_side = kMaxCursorSide);

// A cursor ready to draw: the colour and mask bitmaps combined into one image with alpha.
// A mask of double the colour's height (or a mask alone) holds the AND half above the XOR
// half, as monochrome cursors are made. False when the sizes do not fit together.
bool ComposeCursor(const TBitmapImage& color, const TBitmapImage& mask, TBitmapImage& out);

}  // namespace talvenor::remote
