#pragma once
// The 1C 7.7 launcher list: the registry key "Software\1C\1Cv7\7.7\Titles" of the current
// user, one value per IB (name: the IB folder with a trailing "\", data: its title). 7.7
// runs only under Wine, so the list is the Wine prefix's. Reading parses the prefix's
// "user.reg"; changes run Wine's "reg" command with an argument vector and wait for it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/launcher/wine_registry.h"

namespace talvenor::launcher {

inline constexpr const char* kTitlesKey = "Software\\1C\\1Cv7\\7.7\\Titles";
inline constexpr const char* kTitleMark = "vardocontrol";

class TTitles77 {
 public:
  TTitles77(std::filesystem::path wine_prefix, std::string wine_program)
      : prefix_(std::move(wine_prefix)), wine_(std::move(wine_program)) {}

  // The prefix has a user registry (Wine has run in it) and the wine program is known.
  bool Present() const;

  // The list; nothing when the key is not there. Throws TWineRegistryError when the
  // registry file cannot be read or is not one.
  std::optional<std::vector<TRegistryValue>> Read() const;

  // Adds the folder (with a trailing "\") titled "vardocontrol" unless some value already
  // names it (compared with a trailing "\" and without regard to letter case). True when it
  // added one. A failing "reg" counts as not added, so nothing is removed afterwards.
  bool Register(std::string_view folder) const;
  // Removes the value named like the folder with a trailing "\".
  void Unregister(std::string_view folder) const;

 private:
  std::filesystem::path prefix_;
  std::string wine_;
};

}  // namespace talvenor::launcher
