#include "common/login_name.h"

#include "common/text.h"

namespace talvenor {

size_t Utf16Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    n += c >= 0xF0 ? 2 : 1;            // four bytes: a surrogate pair
  }
  return n;
}

std::optional<TLoginFault> LoginFault(std::string_view login) {
  // A huge login is refused by its bytes before anything looks at its characters.
  if (login.size() > 4 * static_cast<size_t>(kLoginMaxLength)) return TLoginFault::TooLong;
  if (!IsValidUtf8(login)) return TLoginFault::NotUtf8;
  if (Utf16Length(login) > static_cast<size_t>(kLoginMaxLength)) return TLoginFault::TooLong;
  for (size_t i = 0; i < login.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(login[i]);
    if (c < 0x20 || c == 0x7F) return TLoginFault::ControlCharacter;
    // C1 controls, U+0080..U+009F: C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < login.size()) {
      const unsigned char next = static_cast<unsigned char>(login[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return TLoginFault::ControlCharacter;
    }
  }
  return std::nullopt;
}

}  // namespace talvenor
