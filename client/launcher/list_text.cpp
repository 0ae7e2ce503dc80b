#include "client/launcher/list_text.h"

#include "common/text.h"

namespace talvenor::launcher {

namespace {

// Windows-1251, bytes 0x80 to 0xBF (0xC0 to 0xFF are А..я in order). 0x98 is unassigned.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

std::string FromUtf16(std::string_view b, bool big_endian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](size_t i) -> char32_t {
    const auto lo = static_cast<unsigned char>(b[i + (big_endian ? 1 : 0)]);
    const auto hi = static_cast<unsigned char>(b[i + (big_endian ? 0 : 1)]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < b.size()) {
      const char32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::string FromCp1251(std::string_view b) {
  std::string out;
  out.reserve(b.size() * 2);
  for (const char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xC0)
      AppendUtf8(out, kCp1251High[c - 0x80]);
    else
      AppendUtf8(out, 0x0410 + (c - 0xC0));
  }
  return out;
}

}  // namespace

std::string DecodeListText(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF"))
    b.remove_prefix(3);
  else if (b.starts_with("\xFF\xFE"))
    return FromUtf16(b.substr(2), false);
  else if (b.starts_with("\xFE\xFF"))
    return FromUtf16(b.substr(2), true);
  else if (!IsValidUtf8(b))
    return FromCp1251(b);
  return std::string(b);
}

}  // namespace talvenor::launcher
