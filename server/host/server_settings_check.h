#pragma once
// The strict reading of "ConfigServer.ini": the file's lines and the values of the keys the
// server knows are checked before anything is taken from it, so that a file the server
// cannot fully understand stops it instead of starting it on a guessed port or default.
// Keys it does not know pass unchecked (older and newer versions write a few of their own).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/ini_file.h"
#include "common/ini_strict.h"

namespace talvenor {

// What is wrong with `value` of `key` in `section` (names without regard to case), or
// nullopt when the server takes it. The settings window asks the same before it writes.
std::optional<std::string> ServerSettingProblem(std::string_view section, std::string_view key,
                                                std::string_view value);

// Checks the whole file, then reads it. Throws TIniError naming the file, the line and the
// key of the first problem; a missing file is an empty one.
TIniFile OpenServerSettings(const std::filesystem::path& file);

// The exit code of a server program stopped by its settings file.
inline constexpr int kExitBadSettings = 3;

}  // namespace talvenor
