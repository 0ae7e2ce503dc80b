#pragma once
// The help the server publishes through "GetHelp" and opens from its settings window: the
// HTML help ("Talvenor Control.html", any browser shows it) or, where an installation still
// keeps only the Windows help, the old "Talvenor Control.chm". The server's home folder
// comes first, so that a company can put its own help there; then the folder the server
// program came with.

#include <filesystem>
#include <optional>
#include <string>

namespace talvenor {

inline constexpr const char* kHtmlHelpFile = "Talvenor Control.html";
inline constexpr const char* kOldHelpFile = "Talvenor Control.chm";

// The first help file found; none when there is none.
std::optional<std::filesystem::path> FindHelpFile(const std::filesystem::path& home,
                                                  const std::filesystem::path& program_folder);

}  // namespace talvenor
