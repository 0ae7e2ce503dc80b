#include "common/ini_strict.h"

#include <charconv>
#include <fstream>

#include "common/text.h"

namespace talvenor {

namespace fs = std::filesystem;

namespace {

std::string Describe(const fs::path& file, int line, const std::string& key,
                     const std::string& problem) {
  std::string s = "Settings file " + file.string();
  if (line > 0) s += ", line " + std::to_string(line);
  if (!key.empty()) s += ", key " + key;
  return s + ": " + problem;
}

bool HasControl(std::string_view s) {
  for (const unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

}  // namespace

TIniError::TIniError(fs::path file, int line, std::string key, const std::string& problem)
    : std::runtime_error(Describe(file, line, key, problem)),
      file_(std::move(file)),
      line_(line),
      key_(std::move(key)) {}

std::vector<TIniEntry> ScanIniText(std::string_view text, const fs::path& file) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<TIniEntry> out;
  std::string section;
  bool in_section = false;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!IsValidUtf8(raw)) throw TIniError(file, number, {}, "the line is not UTF-8 text.");
    if (HasControl(raw)) throw TIniError(file, number, {}, "the line holds a control character.");
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::string_view inner =
          line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : "";
      if (Trim(inner).empty() || inner.find_first_of("[]") != std::string_view::npos)
        throw TIniError(file, number, {},
                        "\"" + std::string(line) + "\" is not a section header \"[Name]\".");
      section = std::string(Trim(inner));
      in_section = true;
      continue;
    }
    const size_t eq = line.find('=');
    const std::string_view key =
        eq == std::string_view::npos ? std::string_view() : Trim(line.substr(0, eq));
    // The line itself is not repeated: a mistyped line may hold a password.
    if (key.empty())
      throw TIniError(file, number, {},
                      "the line is not a section, a key=value line, a comment or a blank line.");
    if (!in_section)
      throw TIniError(file, number, std::string(key), "the key stands before any [section].");
    out.push_back({number, section, std::string(key), std::string(Trim(line.substr(eq + 1)))});
  }
  return out;
}

std::vector<TIniEntry> ScanIniFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) throw TIniError(file, 0, {}, "the file cannot be read.");
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw TIniError(file, 0, {}, "the file cannot be read.");
  return ScanIniText(data, file);
}

std::optional<int64_t> StrictInteger(std::string_view text, int64_t min, int64_t max) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<bool> StrictBool(std::string_view text) {
  const std::string s = LowerCase(text);
  if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
  if (s == "0" || s == "false" || s == "no" || s == "off") return false;
  return std::nullopt;
}

}  // namespace talvenor
