#include "platform/xdg_folders.h"

#include <cstdlib>

namespace talvenor::platform {

namespace fs = std::filesystem;

namespace {

fs::path BaseFolder(const char* variable, const fs::path& under_home) {
  if (const char* xdg = std::getenv(variable); xdg && *xdg && fs::path(xdg).is_absolute())
    return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / under_home;
  return {};
}

}  // namespace

fs::path XdgConfigHome() {
  return BaseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path XdgStateHome() {
  return BaseFolder("XDG_STATE_HOME", fs::path(".local") / "state");
}

}  // namespace talvenor::platform
