#include "client/remote/desktop/pixel_convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/screen_format.h"

namespace talvenor::remote {

namespace {

// Nearest-colour tables, indexed by the colour cut to 5 (8-bit palette) or 4 (16 colours)
// bits per channel: looking up beats a search per pixel by far.
template <size_t N, int Bits>
std::vector<uint8_t> MakeNearest(const std::array<screen::TRGB, N>& palette) {
  constexpr int kLevels = 1 << Bits;
  std::vector<uint8_t> table(size_t{1} << (3 * Bits));
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b) {
        // The middle of the cell the cut colour stands for.
        const int rr = (r << (8 - Bits)) + (1 << (7 - Bits));
        const int gg = (g << (8 - Bits)) + (1 << (7 - Bits));
        const int bb = (b << (8 - Bits)) + (1 << (7 - Bits));
        int best = 0;
        int best_d = INT32_MAX;
        for (size_t i = 0; i < N; ++i) {
          const int dr = rr - palette[i].R, dg = gg - palette[i].G, db = bb - palette[i].B;
          const int d = dr * dr + dg * dg + db * db;
          if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
          }
        }
        table[(size_t(r) << (2 * Bits)) | (size_t(g) << Bits) | size_t(b)] =
            static_cast<uint8_t>(best);
      }
  return table;
}

const std::vector<uint8_t>& Nearest8() {
  static const std::vector<uint8_t> t = MakeNearest<256, 5>(screen::Palette8());
  return t;
}

const std::vector<uint8_t>& Nearest4() {
  static const std::vector<uint8_t> t = MakeNearest<16, 4>(screen::Palette4());
  return t;
}

struct TRgb {
  uint8_t R, G, B;
};

inline TRgb Read(const uint8_t* p, int bytes_per_pixel) {
  if (bytes_per_pixel == 4) return {p[2], p[1], p[0]};
  const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  const uint8_t r = static_cast<uint8_t>((v >> 11) & 0x1F),
                g = static_cast<uint8_t>((v >> 5) & 0x3F), b = static_cast<uint8_t>(v & 0x1F);
  return {static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
          static_cast<uint8_t>((b << 3) | (b >> 2))};
}

}  // namespace

uint8_t NearestIndex8(uint8_t r, uint8_t g, uint8_t b) {
  return Nearest8()[(size_t(r >> 3) << 10) | (size_t(g >> 3) << 5) | size_t(b >> 3)];
}

uint8_t NearestIndex4(uint8_t r, uint8_t g, uint8_t b) {
  return Nearest4()[(size_t(r >> 4) << 8) | (size_t(g >> 4) << 4) | size_t(b >> 4)];
}

void ConvertPixels(const TPixelView& view, int bytes_per_pixel, int width, int height,
                   std::span<uint8_t> image) {
  const int x0 = std::max(view.Rect.X, 0), y0 = std::max(view.Rect.Y, 0);
  const int x1 = std::min(view.Rect.X + view.Rect.Width, width);
  const int y1 = std::min(view.Rect.Y + view.Rect.Height, height);
  if (x0 >= x1 || y0 >= y1 || !view.Data) return;
  const int64_t row_bytes = screen::RowBytes(width, bytes_per_pixel);
  if (static_cast<int64_t>(image.size()) < row_bytes * height) return;
  const int src_bpp = view.BytesPerPixel;
  const int n = x1 - x0;

  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = view.Data + (y - view.Rect.Y) * view.Stride + (x0 - view.Rect.X) * src_bpp;
    uint8_t* row = image.data() + int64_t{height - 1 - y} * row_bytes;
    switch (bytes_per_pixel) {
      case 4: {
        uint8_t* dst = row + int64_t{x0} * 4;
        if (src_bpp == 4) {
          for (int i = 0; i < n; ++i) {
            uint32_t w;
            std::memcpy(&w, src + i * 4, 4);
            w &= 0x00FFFFFFu;
            std::memcpy(dst + i * 4, &w, 4);
          }
        } else {
          for (int i = 0; i < n; ++i) {
            const TRgb c = Read(src + i * 2, 2);
            const uint32_t w = (uint32_t{c.R} << 16) | (uint32_t{c.G} << 8) | c.B;
            std::memcpy(dst + i * 4, &w, 4);
          }
        }
        break;
      }
      case 2: {
        uint8_t* dst = row + int64_t{x0} * 2;
        if (src_bpp == 2) {
          std::memcpy(dst, src, size_t(n) * 2);
        } else {
          for (int i = 0; i < n; ++i) {
            const uint8_t* p = src + i * 4;
            const uint16_t v =
                static_cast<uint16_t>(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
            dst[i * 2] = static_cast<uint8_t>(v);
            dst[i * 2 + 1] = static_cast<uint8_t>(v >> 8);
          }
        }
        break;
      }
      case 1: {
        uint8_t* dst = row + x0;
        for (int i = 0; i < n; ++i) {
          const TRgb c = Read(src + i * src_bpp, src_bpp);
          dst[i] = NearestIndex8(c.R, c.G, c.B);
        }
        break;
      }
      case 0: {
        // Two pixels a byte; a last odd column has no byte of its own in this format.
        const int last = std::min(x1, width & ~1);
        for (int x = x0; x < last; ++x) {
          const TRgb c = Read(src + (x - x0) * src_bpp, src_bpp);
          const uint8_t v = NearestIndex4(c.R, c.G, c.B);
          uint8_t& b = row[x / 2];
          b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v)
                      : static_cast<uint8_t>((b & 0x0F) | (v << 4));
        }
        break;
      }
      default: return;
    }
  }
}

}  // namespace talvenor::remote
