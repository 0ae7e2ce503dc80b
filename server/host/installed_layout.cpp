#include "server/host/installed_layout.h"

#include <sys/stat.h>

namespace talvenor {

namespace fs = std::filesystem;

namespace {

// Root's own file that only root may change.
bool RootOnlyFile(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<TInstalledLayout> PackagedServer(const fs::path& program, const fs::path& root) {
  const fs::path sbin = root / "usr/sbin";
  if (program.parent_path().lexically_normal() != sbin.lexically_normal()) return std::nullopt;
  TInstalledLayout layout;
  layout.UnitDir = root / "lib/systemd/system";
  if (!RootOnlyFile(program) || !RootOnlyFile(layout.UnitDir / kPackagedUnit)) return std::nullopt;
  layout.Home = root / "var/lib/talvenor";
  layout.ConfigFile = root / "etc/talvenor/ConfigServer.ini";
  layout.DataFolder = root / "usr/share/talvenor";
  layout.ServerProgram = sbin / "talvenor-server";
  layout.KeyFile = layout.Home / ".config/talvenor/secret.key";
  return layout;
}

fs::path ServerDataFolder(const fs::path& program_folder) {
  std::error_code ec;
  if (fs::is_directory(program_folder / "CreateScripts", ec)) return program_folder;
  const fs::path shared = (program_folder / "../share/talvenor").lexically_normal();
  if (fs::is_directory(shared / "CreateScripts", ec)) return shared;
  return program_folder;
}

}  // namespace talvenor
