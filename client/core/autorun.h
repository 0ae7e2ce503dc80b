#pragma once
// Starting the client with the desktop session: an XDG autostart entry
// (~/.config/autostart/<program file name>.desktop) that runs the program, with "-minimize"
// when the settings ask for it.

#include <filesystem>
#include <string>

#include "client/core/host_settings.h"

namespace talvenor::client {

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
std::filesystem::path DefaultAutostartFolder();

std::filesystem::path AutorunEntryPath(const std::filesystem::path& autostart_folder,
                                       const std::filesystem::path& program);

// The entry's text: Exec quoted by the desktop-entry rules, so any path works.
std::string AutorunEntryText(const std::filesystem::path& program, bool minimize);

// Brings the entry in line with StartWithWindows (written anew, or deleted). False when that
// failed; callers ignore it as the original did, but may log it.
bool AddToAutorun(const std::filesystem::path& autostart_folder,
                  const std::filesystem::path& program, const THostSettings& s);

}  // namespace talvenor::client
