#pragma once
// The current user's registry of a Wine prefix, read from its file "user.reg" (the text
// Wine keeps it in). Reading only: changes go through Wine's own "reg" command, because a
// running Wine server holds the registry and would write its copy over ours.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::launcher {

class TWineRegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TRegistryValue {
  std::string Name;  // UTF-8; empty for the key's default value
  std::string Data;  // UTF-8 for string values; empty for other kinds
  friend bool operator==(const TRegistryValue&, const TRegistryValue&) = default;
};

// The values of `key` (path below the user's root, parts separated by "\", matched without
// regard to ASCII case) in the text of a "user.reg" file; nothing when the key is not there.
// Throws TWineRegistryError when the text is not a Wine registry file.
std::optional<std::vector<TRegistryValue>> ReadRegistryKey(std::string_view reg_text,
                                                           std::string_view key);

}  // namespace talvenor::launcher
