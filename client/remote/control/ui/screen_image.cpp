#include "client/remote/control/ui/screen_image.h"

namespace talvenor::remote {

void UpdateScreenImage(const screen::TScreenDecoder& decoder, QRect dirty, QImage& image) {
  const screen::TScreenRes& res = decoder.Res();
  if (res.Width <= 0 || res.Height <= 0) {
    image = QImage();
    return;
  }
  if (image.width() != res.Width || image.height() != res.Height ||
      image.format() != QImage::Format_RGB32) {
    image = QImage(res.Width, res.Height, QImage::Format_RGB32);
    dirty = image.rect();
  }
  dirty &= image.rect();
  if (dirty.isEmpty()) return;
  const auto pixels = decoder.Pixels();
  const auto& palette = decoder.Palette();
  auto from_palette = [&](size_t i) -> QRgb {
    if (i >= palette.size()) return qRgb(0, 0, 0);
    return qRgb(palette[i].R, palette[i].G, palette[i].B);
  };
  const int64_t row_bytes = decoder.RowBytes();
  for (int y = dirty.top(); y <= dirty.bottom(); ++y) {
    const uint8_t* src = pixels.data() + int64_t{res.Height - 1 - y} * row_bytes;
    auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = dirty.left(); x <= dirty.right(); ++x) {
      switch (res.Bytes) {
        case 4: dst[x] = qRgb(src[x * 4 + 2], src[x * 4 + 1], src[x * 4]); break;
        case 2: {
          const unsigned v = src[x * 2] | (src[x * 2 + 1] << 8);
          const unsigned r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
          dst[x] =
              qRgb(int((r << 3) | (r >> 2)), int((g << 2) | (g >> 4)), int((b << 3) | (b >> 2)));
          break;
        }
        case 1: dst[x] = from_palette(src[x]); break;
        default: {
          const uint8_t two = src[x / 2];
          dst[x] = from_palette(x % 2 == 0 ? two >> 4 : two & 0x0F);
          break;
        }
      }
    }
  }
}

}  // namespace talvenor::remote
