#include "common/text.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace talvenor {

namespace {

// Reads one integer part the way the version rule wants: an optional sign and digits,
// nothing else. Leading and trailing blanks are tolerated.
bool ParseVersionPart(std::string_view s, long long& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when malformed.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

char32_t FoldLower(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;  // Latin-1
  if (c >= 0x410 && c <= 0x42F) return c + 32;             // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;             // Ѐ..Џ, Ё among them
  return c;
}

char32_t FoldUpper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

template <typename Fold>
std::string MapCase(std::string_view text, Fold fold) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) {  // not UTF-8: keep the byte as it is
      out += text[i++];
      continue;
    }
    AppendUtf8(out, fold(cp));
    i += n;
  }
  return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int CompareVersion(std::string_view A, std::string_view B) {
  if (A == B) return 0;
  const auto a = Split(A, '.');
  const auto b = Split(B, '.');
  for (size_t i = 0; i < a.size(); ++i) {
    if (i >= b.size()) return 0;
    long long x, y;
    if (!ParseVersionPart(a[i], x) || !ParseVersionPart(b[i], y)) return 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string LowerCase(std::string_view text) {
  return MapCase(text, FoldLower);
}
std::string UpperCase(std::string_view text) {
  return MapCase(text, FoldUpper);
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes of UTF-8 sequences must not fold, so not FoldLower.
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool SameText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (FoldLower(ca) != FoldLower(cb)) return false;
      ++i, ++j;
      continue;
    }
    char32_t x, y;
    size_t n = DecodeUtf8(a, i, x), m = DecodeUtf8(b, j, y);
    if (n == 0 || m == 0) {
      if (a[i] != b[j]) return false;
      ++i, ++j;
      continue;
    }
    if (FoldLower(x) != FoldLower(y)) return false;
    i += n, j += m;
  }
  return i == a.size() && j == b.size();
}

bool IsValidUtf8(std::string_view text) {
  // The decoder checks every text it receives, so this is on the hot path: runs of ASCII go
  // eight bytes at a time and the multi-byte forms are checked inline.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
      // Four two-byte forms in a row (Cyrillic, Greek...): each lead is 110xxxxx but not C0
      // or C1, each second byte 10xxxxxx. The lanes read low byte first.
      if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kForm = 0xC0E0C0E0C0E0C0E0ull, kWant = 0x80C080C080C080C0ull;
        constexpr uint64_t kLead = 0x001E001E001E001Eull, kHigh = 0x8000800080008000ull;
        if ((w & kForm) == kWant && (((w & kLead) + 0x7FFF7FFF7FFF7FFFull) & kHigh) == kHigh) {
          p += 8;
          continue;
        }
      }
      break;
    }
    if (p >= end) break;
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF) {  // two bytes; C0 and C1 would be overlong
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      if (b == 0xE0 && p[1] < 0xA0) return false;   // overlong
      if (b == 0xED && p[1] >= 0xA0) return false;  // surrogates
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
        return false;
      if (b == 0xF0 && p[1] < 0x90) return false;   // overlong
      if (b == 0xF4 && p[1] >= 0x90) return false;  // beyond U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace talvenor
