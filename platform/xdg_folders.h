#pragma once
// The freedesktop base folders of the user who runs the program: $XDG_CONFIG_HOME and
// $XDG_STATE_HOME when set to an absolute path (a relative one is to be ignored), else the
// usual place under $HOME. Empty when neither is known.

#include <filesystem>

namespace talvenor::platform {

std::filesystem::path XdgConfigHome();  // ~/.config
std::filesystem::path XdgStateHome();   // ~/.local/state

}  // namespace talvenor::platform
