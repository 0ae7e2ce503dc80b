// Cursor bitmaps: what the host writes, the control reads back; what a hostile peer sends,
// the control refuses without reading past the data.

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/remote/desktop/cursor_bitmap.h"

namespace talvenor::remote {
namespace {

TBitmapImage Sample() {
  TBitmapImage img;
  img.Width = 5;
  img.Height = 3;
  img.Pixels = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                0xFF808080, 0xFF000080, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF,
                0xFFC0C0C0, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF800080};
  return img;
}

// Channels within `tolerance` of each other.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16, 24})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

TEST(CursorBitmap, WrittenBitmapsReadBack) {
  // The sample's colours are the 16-colour palette's: exact at 4 and 32 bits, near at 8
  // (the colour cube) and 16 (five bits a channel).
  for (auto [bits, tolerance] : {std::pair{4, 0}, {8, 40}, {16, 8}, {32, 0}}) {
    SCOPED_TRACE(bits);
    const TBitmapImage img = Sample();
    TBitmapImage back;
    ASSERT_TRUE(ReadBitmap(WriteBitmap(img, bits), back));
    ASSERT_EQ(back.Width, img.Width);
    ASSERT_EQ(back.Height, img.Height);
    for (size_t i = 0; i < img.Pixels.size(); ++i)
      EXPECT_TRUE(Near(back.Pixels[i], img.Pixels[i], tolerance))
          << i << ": " << std::hex << back.Pixels[i] << " for " << img.Pixels[i];
  }
  std::vector<bool> clear = {true, false, false, true, true, false};
  TBitmapImage mask;
  ASSERT_TRUE(ReadBitmap(WriteMaskBitmap(clear, 3, 2), mask));
  EXPECT_EQ(mask.Pixels, (std::vector<uint32_t>{0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
                                                0xFFFFFFFF, 0xFF000000}));

  // Colour plus mask: clear where the mask is white and the colour black.
  TBitmapImage color;
  ReadBitmap(WriteBitmap(Sample(), 32), color);
  TBitmapImage m5;
  ReadBitmap(WriteMaskBitmap(std::vector<bool>(15, false), 5, 3), m5);
  m5.Pixels[0] = 0xFFFFFFFF;
  TBitmapImage cursor;
  ASSERT_TRUE(ComposeCursor(color, m5, cursor));
  EXPECT_EQ(cursor.Pixels[0] >> 24, 0u);
  EXPECT_EQ(cursor.Pixels[1], 0xFFFFFFFFu);
}

std::string Patch(std::string f, size_t at, uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return f;
}

TEST(CursorBitmap, HostileBitmapsAreRefused) {
  const std::string good = WriteBitmap(Sample(), 8);
  const std::string big = WriteBitmap(TBitmapImage{300, 1, std::vector<uint32_t>(300, 0)}, 32);
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a bitmap", "GIF89a" + std::string(60, '\0')},
      {"truncated pixels", good.substr(0, good.size() - 1)},
      {"pixel offset past the end", Patch(good, 10, 1u << 30)},
      {"width zero", Patch(good, 18, 0)},
      {"height zero", Patch(good, 22, 0)},
      {"negative width", Patch(good, 18, 0xFFFFFFFBu)},
      {"too wide for a cursor", big},
      {"huge height", Patch(good, 22, 0x7FFFFFFF)},
      {"two planes", Patch(good, 26, 2, 2)},
      {"odd depth", Patch(good, 28, 7, 2)},
      {"compressed", Patch(good, 30, 1)},
      {"more colours than the depth holds", Patch(good, 46, 257)},
      {"palette past the end", Patch(good.substr(0, 60), 46, 200)},
      {"header size absurd", Patch(good, 14, 5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmapImage out;
    EXPECT_FALSE(ReadBitmap(c.file, out));
  }
}

}  // namespace
}  // namespace talvenor::remote
