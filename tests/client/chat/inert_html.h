#pragma once
// Checks that chat HTML is inert: every element is one the chat conversion makes, no
// attribute value can end early (a quoted value may hold < and >, but never a quote), and links and
// pictures point only where they may. Shared by the tests and the fuzz target.

#include <cctype>
#include <string>
#include <string_view>

namespace talvenor::chat::testing {

// The character a numeric reference stands for; '?' for anything outside ASCII or malformed,
// which can never spell a scheme.
inline char NumericReference(std::string_view digits) {
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return '?';
  unsigned long v = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || v > 0x10FFFF) return '?';
    v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  return v > 0 && v < 0x80 ? static_cast<char>(v) : '?';
}

inline std::string DecodeForCheck(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      const size_t semi = s.find(';', i);
      if (semi != std::string_view::npos) {
        const std::string_view e = s.substr(i + 1, semi - i - 1);
        if (e == "amp")
          out += '&';
        else if (e == "quot")
          out += '"';
        else if (e == "lt")
          out += '<';
        else if (e == "gt")
          out += '>';
        else if (e == "apos")
          out += '\'';
        else if (e == "nbsp")
          out += ' ';
        else if (e.size() > 1 && e[0] == '#')
          out += NumericReference(e.substr(1));
        else
          out.append("&").append(e).append(";");
        i = semi + 1;
        continue;
      }
    }
    out += s[i++];
  }
  if (!out.empty() && out.front() == '"') out.erase(0, 1);
  if (!out.empty() && out.back() == '"') out.pop_back();
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

inline bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

inline bool WebAddress(const std::string& a) {
  return StartsWith(a, "http:") || StartsWith(a, "https:");
}

// Empty when inert, else what is wrong.
inline std::string InertProblem(std::string_view html) {
  static constexpr std::string_view kPlain[] = {
      "<B>",  "</B>",  "<I>",    "</I>",         "<U>",           "</U>", "<S>",
      "</S>", "<PRE>", "</PRE>", "<BLOCKQUOTE>", "</BLOCKQUOTE>", "<br>", "</A>"};
  static constexpr std::string_view kLink = "<A TARGET=\"_blank\" HREF=\"";
  static constexpr std::string_view kImg = "<IMG ALIGN=MIDDLE SRC=\"";
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = html.substr(i);
    bool plain = false;
    for (const auto p : kPlain) {
      if (StartsWith(rest, p)) {
        i += p.size();
        plain = true;
        break;
      }
    }
    if (plain) continue;
    const bool link = StartsWith(rest, kLink);
    const bool img = StartsWith(rest, kImg);
    if (!link && !img) return "foreign markup at: " + std::string(rest.substr(0, 40));
    const size_t start = (link ? kLink : kImg).size();
    const size_t end = rest.find('"', start);
    if (end == std::string_view::npos) return "unterminated attribute";
    const std::string_view value = rest.substr(start, end - start);
    if (!StartsWith(rest.substr(end), "\">")) return "attribute break-out: " + std::string(rest);
    const std::string target = DecodeForCheck(value);
    if (link && !WebAddress(target) && !StartsWith(target, "mailto:")) return "link to " + target;
    if (img && !WebAddress(target) && target.find_first_of(":/\\") != std::string::npos)
      return "picture from " + target;
    i += end + 2;
  }
  return {};
}

}  // namespace talvenor::chat::testing
