#include "platform/program_path.h"

#include <unistd.h>

#include <system_error>

namespace talvenor::platform {

namespace fs = std::filesystem;

fs::path ProgramFile() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path ProgramFolder() {
  return ProgramFile().parent_path();
}

fs::path ServerHome(const std::optional<fs::path>& override) {
  std::error_code ec;
  fs::path home;
  if (override) {
    home = fs::absolute(*override, ec);
  } else if (const fs::path own = ProgramFolder(); !own.empty() && access(own.c_str(), W_OK) == 0) {
    home = own;
  } else {
    home = "/var/lib/talvenor";
  }
  // It holds the store, the queues and sealed settings: a home made here is private.
  if (fs::create_directories(home, ec))
    fs::permissions(home, fs::perms::owner_all, fs::perm_options::replace, ec);
  return home;
}

}  // namespace talvenor::platform
