#include "platform/xdg_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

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

fs::path XdgDataHome() {
  return BaseFolder("XDG_DATA_HOME", fs::path(".local") / "share");
}

fs::path XdgDownloadDir() {
  const char* home_env = std::getenv("HOME");
  const fs::path home = home_env && *home_env ? fs::path(home_env) : fs::path();
  // user-dirs.dirs is written by xdg-user-dirs-update in the shell's syntax, but only two
  // forms ever appear: "$HOME/sub" and an absolute path, both in double quotes.
  std::ifstream in(XdgConfigHome() / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const size_t end = line.find('"', key.size());
    if (end == std::string::npos) break;
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) break;
      value = home.string() + value.substr(5);
    }
    // "$HOME/" alone means "no such folder" to the tool; fall back as it does.
    if (fs::path(value).is_absolute() && fs::path(value) != home &&
        fs::path(value) != home / "")
      return value;
    break;
  }
  return home.empty() ? fs::path() : home / "Downloads";
}

}  // namespace talvenor::platform
