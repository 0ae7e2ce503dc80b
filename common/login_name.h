#pragma once
// What a login may be, wherever one comes from the network: it must fit the LOGIN column
// of USERS (100 characters, counted as the MS SQL column counts them: UTF-16 units, so a
// character beyond the Basic Multilingual Plane takes two), be valid UTF-8 and hold no
// control character (it ends up in lists one login per line, in pushes and in the log).
// An empty login is left to each caller, which has its own text for it.

#include <optional>
#include <string_view>

namespace talvenor {

inline constexpr int kLoginMaxLength = 100;

enum class TLoginFault { TooLong, ControlCharacter, NotUtf8 };

// Why `login` is refused; none when it may be used.
std::optional<TLoginFault> LoginFault(std::string_view login);

// The length as the store's column counts it (UTF-16 units); `text` must be valid UTF-8.
size_t Utf16Length(std::string_view text);

}  // namespace talvenor
