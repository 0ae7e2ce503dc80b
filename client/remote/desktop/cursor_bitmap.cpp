#include "client/remote/desktop/cursor_bitmap.h"

#include <bit>
#include <cstring>

#include "client/remote/desktop/pixel_convert.h"
#include "common/screen_format.h"

namespace talvenor::remote {

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get16(std::string_view s, size_t at) {
  return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8);
}
uint32_t Get32(std::string_view s, size_t at) {
  return Get16(s, at) | (Get16(s, at + 2) << 16);
}

size_t Stride(int width, int bits) {
  return ((size_t(width) * size_t(bits) + 31) / 32) * 4;
}

// Headers and palette of a bottom-up bitmap file; the pixel rows follow, zeroed.
std::string Frame(int width, int height, int bits, const std::vector<screen::TRGB>& palette) {
  const size_t pal_bytes = palette.size() * 4;
  const size_t offset = kFileHeader + kInfoHeader + pal_bytes;
  const size_t image = Stride(width, bits) * size_t(height);
  std::string f(offset + image, '\0');
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<uint32_t>(f.size()));
  Put32(f, 10, static_cast<uint32_t>(offset));
  Put32(f, 14, kInfoHeader);
  Put32(f, 18, static_cast<uint32_t>(width));
  Put32(f, 22, static_cast<uint32_t>(height));
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<uint16_t>(bits));
  Put32(f, 30, kBiRgb);
  Put32(f, 34, static_cast<uint32_t>(image));
  Put32(f, 46, static_cast<uint32_t>(palette.size()));
  for (size_t i = 0; i < palette.size(); ++i) {
    const size_t at = kFileHeader + kInfoHeader + i * 4;
    f[at] = static_cast<char>(palette[i].B);
    f[at + 1] = static_cast<char>(palette[i].G);
    f[at + 2] = static_cast<char>(palette[i].R);
  }
  return f;
}

std::vector<screen::TRGB> PaletteOf(int bits) {
  if (bits == 8) return {screen::Palette8().begin(), screen::Palette8().end()};
  if (bits == 4) return {screen::Palette4().begin(), screen::Palette4().end()};
  return {};
}

void PutPixelBits(uint8_t* row, int x, int bits, uint32_t v) {
  switch (bits) {
    case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
    case 4: row[x / 2] |= static_cast<uint8_t>((v & 0xF) << ((x & 1) ? 0 : 4)); break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 16:
      row[x * 2] = static_cast<uint8_t>(v);
      row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
      break;
    case 32: std::memcpy(row + x * 4, &v, 4); break;
    default: break;
  }
}

// A channel described by a bit mask, scaled to 8 bits.
struct TChannel {
  int Shift = 0;
  int Bits = 0;
  static TChannel Of(uint32_t mask) {
    TChannel c;
    if (mask == 0) return c;
    c.Shift = std::countr_zero(mask);
    c.Bits = std::popcount(mask >> c.Shift);
    return c;
  }
  uint8_t Read(uint32_t v) const {
    if (Bits == 0) return 0;
    const uint32_t raw = (v >> Shift) & ((Bits >= 32 ? 0xFFFFFFFFu : (1u << Bits) - 1));
    if (Bits >= 8) return static_cast<uint8_t>(raw >> (Bits - 8));
    // Spread a short channel over the full range (5 bits: 31 → 255).
    return static_cast<uint8_t>((raw * 255 + ((1u << Bits) - 1) / 2) / ((1u << Bits) - 1));
  }
};

bool Luminous(uint32_t argb) {
  const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return r * 3 + g * 6 + b > 10 * 127;
}

}  // namespace

std::string WriteBitmap(const TBitmapImage& image, int bits) {
  std::string f = Frame(image.Width, image.Height, bits, PaletteOf(bits));
  const size_t offset = Get32(f, 10);
  const size_t stride = Stride(image.Width, bits);
  for (int y = 0; y < image.Height; ++y) {
    auto* row =
        reinterpret_cast<uint8_t*>(f.data() + offset + size_t(image.Height - 1 - y) * stride);
    for (int x = 0; x < image.Width; ++x) {
      const uint32_t p = image.At(x, y);
      const uint8_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      uint32_t v = p;
      if (bits == 4) v = NearestIndex4(r, g, b);
      if (bits == 8) v = NearestIndex8(r, g, b);
      if (bits == 16) v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      PutPixelBits(row, x, bits, v);
    }
  }
  return f;
}

std::string WriteMaskBitmap(const std::vector<bool>& transparent, int width, int height) {
  std::string f = Frame(width, height, 4, {{0, 0, 0}, {255, 255, 255}});
  const size_t offset = Get32(f, 10);
  const size_t stride = Stride(width, 4);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(f.data() + offset + size_t(height - 1 - y) * stride);
    for (int x = 0; x < width; ++x)
      if (transparent[size_t(y) * size_t(width) + size_t(x)]) PutPixelBits(row, x, 4, 1);
  }
  return f;
}

bool ReadBitmap(std::string_view f, TBitmapImage& out, int max_side) {
  if (f.size() < kFileHeader + kInfoHeader || f[0] != 'B' || f[1] != 'M') return false;
  const uint32_t offset = Get32(f, 10);
  const uint32_t header = Get32(f, 14);
  if (header < kInfoHeader || header > 124 || kFileHeader + header > f.size()) return false;
  const auto width = static_cast<int32_t>(Get32(f, 18));
  const auto height_field = static_cast<int32_t>(Get32(f, 22));
  const uint32_t planes = Get16(f, 26), bits = Get16(f, 28), compression = Get32(f, 30);
  if (width < 1 || width > max_side || height_field == 0 || height_field < -2 * max_side ||
      height_field > 2 * max_side || planes != 1)
    return false;
  const bool bottom_up = height_field > 0;
  const int height = bottom_up ? height_field : -height_field;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

  uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
  if (bits == 16) {
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }
  size_t after_header = kFileHeader + header;
  if (compression == kBiBitfields) {
    if (bits != 16 && bits != 32) return false;
    // A plain info header is followed by the three masks; larger headers hold them.
    const size_t at = kFileHeader + kInfoHeader;
    if (at + 12 > f.size()) return false;
    for (int i = 0; i < 3; ++i) masks[i] = Get32(f, at + 4 * i);
    if (header == kInfoHeader) after_header += 12;
  } else if (compression != kBiRgb) {
    return false;
  }
  const TChannel red = TChannel::Of(masks[0]), green = TChannel::Of(masks[1]),
                 blue = TChannel::Of(masks[2]);

  std::vector<uint32_t> palette;
  if (bits <= 8) {
    uint32_t used = Get32(f, 46);
    const uint32_t most = 1u << bits;
    if (used == 0) used = most;
    if (used > most || after_header + size_t(used) * 4 > f.size()) return false;
    for (uint32_t i = 0; i < used; ++i) {
      const size_t at = after_header + i * 4;
      palette.push_back(0xFF000000u | (uint32_t(uint8_t(f[at + 2])) << 16) |
                        (uint32_t(uint8_t(f[at + 1])) << 8) | uint8_t(f[at]));
    }
  }
  const size_t stride = Stride(width, static_cast<int>(bits));
  if (offset < kFileHeader + header || offset > f.size() ||
      (f.size() - offset) / stride < size_t(height))
    return false;

  out.Width = width;
  out.Height = height;
  out.Pixels.assign(size_t(width) * size_t(height), 0);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    const int file_row = bottom_up ? height - 1 - y : y;
    const auto* row =
        reinterpret_cast<const uint8_t*>(f.data() + offset + size_t(file_row) * stride);
    for (int x = 0; x < width; ++x) {
      uint32_t p = 0;
      switch (bits) {
        case 1:
        case 4:
        case 8: {
          const uint32_t index = bits == 8   ? row[x]
                                 : bits == 4 ? (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF
                                             : (row[x / 8] >> (7 - x % 8)) & 1;
          p = index < palette.size() ? palette[index] : 0xFF000000u;
          break;
        }
        case 16:
        case 32: {
          const uint32_t v =
              bits == 16 ? uint32_t(row[x * 2]) | (uint32_t(row[x * 2 + 1]) << 8)
                         : Get32(std::string_view(reinterpret_cast<const char*>(row), stride),
                                 size_t(x) * 4);
          p = (uint32_t{red.Read(v)} << 16) | (uint32_t{green.Read(v)} << 8) | blue.Read(v);
          if (bits == 32 && compression == kBiRgb) {
            const uint32_t a = v >> 24;
            any_alpha = any_alpha || a != 0;
            p |= a << 24;
          } else {
            p |= 0xFF000000u;
          }
          break;
        }
        case 24:
          p = 0xFF000000u | (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) |
              row[x * 3];
          break;
        default: break;
      }
      out.Pixels[size_t(y) * size_t(width) + size_t(x)] = p;
    }
  }
  // 32-bit files without any alpha mean an opaque image.
  if (bits == 32 && compression == kBiRgb && !any_alpha)
    for (uint32_t& p : out.Pixels) p |= 0xFF000000u;
  return true;
}

bool ComposeCursor(const TBitmapImage& color, const TBitmapImage& mask, TBitmapImage& out) {
  const bool mono =
      color.Width == 0 || (mask.Height == 2 * color.Height && mask.Width == color.Width);
  if (mono) {
    if (mask.Width == 0 || mask.Height < 2 || mask.Height % 2 != 0) return false;
    const int h = mask.Height / 2;
    out.Width = mask.Width;
    out.Height = h;
    out.Pixels.assign(size_t(out.Width) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < out.Width; ++x) {
        const bool and_bit = Luminous(mask.At(x, y)), xor_bit = Luminous(mask.At(x, y + h));
        // AND 1, XOR 1 inverts the screen; black stands in for that.
        uint32_t p = 0;
        if (!and_bit)
          p = xor_bit ? 0xFFFFFFFFu : 0xFF000000u;
        else if (xor_bit)
          p = 0xFF000000u;
        out.Pixels[size_t(y) * size_t(out.Width) + size_t(x)] = p;
      }
    return true;
  }
  if (mask.Width != color.Width || mask.Height != color.Height) return false;
  out.Width = color.Width;
  out.Height = color.Height;
  out.Pixels.assign(color.Pixels.size(), 0);
  for (size_t i = 0; i < color.Pixels.size(); ++i) {
    const uint32_t c = color.Pixels[i];
    if (!Luminous(mask.Pixels[i])) {
      // Covered by the cursor: its colour, with the alpha it carries.
      out.Pixels[i] = c;
    } else if ((c & 0x00FFFFFFu) != 0) {
      // Shown through but XORed with a colour: drawn as that colour.
      out.Pixels[i] = c | 0xFF000000u;
    }
  }
  return true;
}

}  // namespace talvenor::remote
