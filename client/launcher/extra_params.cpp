#include "client/launcher/extra_params.h"

namespace talvenor::launcher {

std::optional<std::vector<std::string>> SplitParams(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool in_argument = false;  // something, maybe an empty quoted text, has been seen
  char quote = 0;
  for (const char c : text) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        current += c;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_argument) out.push_back(std::move(current));
      current.clear();
      in_argument = false;
      continue;
    }
    in_argument = true;
    if (c == '"' || c == '\'')
      quote = c;
    else
      current += c;
  }
  if (quote) return std::nullopt;
  if (in_argument) out.push_back(std::move(current));
  return out;
}

}  // namespace talvenor::launcher
