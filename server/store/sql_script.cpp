#include "server/store/sql_script.h"

#include <algorithm>
#include <stdexcept>

#include "common/text.h"

namespace talvenor::store {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// At the start of a line: does the line hold only GO (and blanks)? Sets `next` past it.
bool GoLine(std::string_view s, size_t at, size_t& next) {
  size_t i = at;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i + 2 > s.size() || !SameText(s.substr(i, 2), "GO")) return false;
  i += 2;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
  if (i < s.size() && s[i] != '\n') return false;
  next = i < s.size() ? i + 1 : i;
  return true;
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view script) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    std::string piece(Trim(current, " \t\r\n"));
    if (!piece.empty()) out.push_back(std::move(piece));
    current.clear();
  };
  size_t i = 0;
  bool line_start = true;
  while (i < script.size()) {
    size_t next = 0;
    if (line_start && GoLine(script, i, next)) {
      flush();
      i = next;
      continue;
    }
    const char c = script[i];
    line_start = false;
    if (c == '\'' || c == '"' || c == '[') {
      // Quoted text and names are copied whole; a doubled closing character stands for itself.
      const char close = c == '[' ? ']' : c;
      const size_t from = i++;
      while (i < script.size()) {
        if (script[i] == close) {
          if (i + 1 < script.size() && script[i + 1] == close) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      i = std::min(i + 1, script.size());
      current.append(script.substr(from, i - from));
    } else if (script.substr(i, 2) == "--") {
      // Comments are left out: the database layers would read ":name" in them as parameters.
      const size_t e = script.find('\n', i);
      i = e == std::string_view::npos ? script.size() : e;
    } else if (script.substr(i, 2) == "/*") {
      const size_t e = script.find("*/", i + 2);
      i = e == std::string_view::npos ? script.size() : e + 2;
      current += ' ';
    } else if (c == ';') {
      flush();
      ++i;
    } else {
      if (c == '\n') line_start = true;
      current += c;
      ++i;
    }
  }
  flush();
  return out;
}

std::string QuoteMssqlName(std::string_view name) {
  if (name.empty()) throw std::invalid_argument("the database name is empty");
  if (!IsValidUtf8(name)) throw std::invalid_argument("the database name is not UTF-8");
  size_t chars = 0;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F)
      throw std::invalid_argument("the database name holds a control character");
    if ((c & 0xC0) != 0x80) ++chars;
  }
  if (chars > 128) throw std::invalid_argument("the database name is longer than 128 characters");
  if (name.front() == ' ' || name.back() == ' ')
    throw std::invalid_argument("the database name starts or ends with a space");
  return "[" + ReplaceAll(name, "]", "]]") + "]";
}

std::string PrepareMssqlScript(std::string_view script, std::string_view database) {
  const std::string quoted = QuoteMssqlName(database);
  static constexpr std::string_view kMark = "[aaa]";
  std::string out;
  out.reserve(script.size());
  size_t i = 0;
  while (i < script.size()) {
    if (script.size() - i >= kMark.size() && SameText(script.substr(i, kMark.size()), kMark)) {
      out += quoted;
      i += kMark.size();
    } else {
      out += script[i++];
    }
  }
  return out;
}

}  // namespace talvenor::store
