#include "client/chat/chat_links.h"

#include "common/text.h"

namespace talvenor::chat {

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view lower_prefix) {
  return s.size() >= lower_prefix.size() &&
         LowerCase(s.substr(0, lower_prefix.size())) == lower_prefix;
}

}  // namespace

std::optional<std::string> OpenableLink(std::string_view reported) {
  std::string_view a = reported;
  if (a.size() >= 2 && a.front() == '"' && a.back() == '"') a = a.substr(1, a.size() - 2);
  for (const char c : a) {
    // A link never holds blanks or control characters; one that does was not made by a
    // client of ours and is not guessed at.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
  }
  for (const std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (a.size() > scheme.size() && StartsWithNoCase(a, scheme)) return std::string(a);
  }
  return std::nullopt;
}

std::string LinkAddress(std::string_view typed) {
  const std::string_view a = Trim(typed, " \t\r\n");
  if (StartsWithNoCase(a, "http://") || StartsWithNoCase(a, "https://") ||
      StartsWithNoCase(a, "mailto:"))
    return std::string(a);
  return "http://" + std::string(a);
}

std::string LinkTag(std::string_view address, std::string_view name) {
  std::string tag = "[URL=\"";
  for (const char c : address) {
    switch (c) {
      case '"': tag.append("%22"); break;
      case '[': tag.append("%5B"); break;
      case ']': tag.append("%5D"); break;
      default: tag.push_back(c);
    }
  }
  tag.append("\"]").append(name).append("[/URL]");
  return tag;
}

}  // namespace talvenor::chat
