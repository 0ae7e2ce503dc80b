#pragma once
// The freedesktop base folders of the user who runs the program: $XDG_CONFIG_HOME and
// $XDG_STATE_HOME when set to an absolute path (a relative one is to be ignored), else the
// usual place under $HOME. Empty when neither is known.

#include <filesystem>

namespace talvenor::platform {

std::filesystem::path XdgConfigHome();  // ~/.config
std::filesystem::path XdgStateHome();   // ~/.local/state
std::filesystem::path XdgDataHome();    // ~/.local/share
// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs ("$HOME/..." or an
// absolute path), else ~/Downloads. Empty when no home is known.
std::filesystem::path XdgDownloadDir();

}  // namespace talvenor::platform
