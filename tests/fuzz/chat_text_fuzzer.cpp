// Feeds arbitrary messages through the chat conversion: whatever a user types must come out
// as inert HTML (only our elements, no attribute break-out, only allowed links and pictures).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/chat/chat_text.h"
#include "tests/client/chat/inert_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talvenor::chat;
  const std::string typed(reinterpret_cast<const char*>(data), size);
  const std::string html = BBCodeToHtml(EscapeChatText(typed));
  const std::string problem = testing::InertProblem(html);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  // Unescaped text breaks the conversion's contract, but must still not crash it, and
  // without markup of its own it must not get any out of a tag's address either.
  (void)BBCodeToHtml(typed);
  std::string plain;
  for (const char c : typed)
    if (c != '<' && c != '>') plain += c;
  const std::string unescaped = testing::InertProblem(BBCodeToHtml(plain));
  if (!unescaped.empty()) {
    std::fprintf(stderr, "unescaped: %s\n", unescaped.c_str());
    std::abort();
  }
  return 0;
}
