#include "client/launcher/wine_registry.h"

#include "common/text.h"

namespace talvenor::launcher {

namespace {

// Reads an escaped string starting after its opening quote (or, for a key name, after "[")
// up to the unescaped `end` character. Wine writes characters outside ASCII as "\x" and up
// to four hex digits of a UTF-16 unit; surrogate pairs come as two such escapes.
std::optional<std::string> Unescape(std::string_view s, size_t& i, char end) {
  std::u16string units;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == end) {
      ++i;
      std::string out;
      for (size_t k = 0; k < units.size(); ++k) {
        char32_t cp = units[k];
        if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
            units[k + 1] <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00);
          ++k;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
          cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
      }
      return out;
    }
    if (c != '\\') {
      units += static_cast<char16_t>(static_cast<unsigned char>(c));
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case 'x': {
        unsigned v = 0;
        int n = 0;
        while (n < 4 && i + 1 < s.size() && HexDigit(s[i + 1]) >= 0)
          v = v * 16 + HexDigit(s[++i]), ++n;
        if (n == 0) return std::nullopt;
        units += static_cast<char16_t>(v);
        break;
      }
      case 'n': units += u'\n'; break;
      case 'r': units += u'\r'; break;
      case 't': units += u'\t'; break;
      case '0': units += u'\0'; break;
      default: units += static_cast<char16_t>(static_cast<unsigned char>(s[i])); break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<TRegistryValue>> ReadRegistryKey(std::string_view text,
                                                           std::string_view key) {
  if (!text.starts_with("WINE REGISTRY Version"))
    throw TWineRegistryError("not a Wine registry file");
  std::optional<std::vector<TRegistryValue>> found;
  bool in_key = false;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t i = 1;
      const std::optional<std::string> name = Unescape(line, i, ']');
      if (!name) throw TWineRegistryError("a key line that does not end: " + std::string(line));
      if (found && in_key) break;  // each key is written once
      in_key = SameAscii(*name, key);
      if (in_key) found.emplace();
      continue;
    }
    if (!in_key) continue;
    TRegistryValue v;
    size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else if (line[0] == '"') {
      i = 1;
      const std::optional<std::string> name = Unescape(line, i, '"');
      if (!name) throw TWineRegistryError("a value line that does not end: " + std::string(line));
      v.Name = *name;
    } else {
      continue;  // the continuation of a long hex value
    }
    if (i >= line.size() || line[i] != '=') continue;
    ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      if (std::optional<std::string> data = Unescape(line, i, '"')) v.Data = *data;
    }
    found->push_back(std::move(v));
  }
  return found;
}

}  // namespace talvenor::launcher
