#pragma once
// The server's service switches "-installserver", "-deleteserver", "-stopserver" and
// "-runserver", compared after lower-casing. The first argument that is one of them does its
// work; the program then ends with exit code 0 without a window.

#include <string>
#include <vector>

namespace talvenor {

namespace platform {
class TServiceControl;
}

// True when a switch was found and handled.
bool HandleServiceSwitches(const std::vector<std::string>& args,
                           const platform::TServiceControl& service);

}  // namespace talvenor
