#pragma once
// Where a server installed from the Debian package keeps its things. The package puts the
// program in /usr/sbin and its unit in /lib/systemd/system, both owned by root; such a
// server reads its settings from /etc/talvenor and keeps its data in /var/lib/talvenor, and
// the service switches and the settings window drive the package's unit instead of writing
// their own.

#include <filesystem>
#include <optional>

namespace talvenor {

inline constexpr const char* kPackagedUnit = "talvenor-server.service";

struct TInstalledLayout {
  std::filesystem::path Home;        // data, queues, keys, the certificate
  std::filesystem::path ConfigFile;  // "ConfigServer.ini"
  std::filesystem::path UnitDir;     // holds kPackagedUnit
  std::filesystem::path DataFolder;  // "CreateScripts" and the help file
  std::filesystem::path ServerProgram;  // the unit's program, also for the window
  // The key that seals the settings' secrets: the service's, also when root runs the window,
  // so that what the window seals the service can open. The package makes it.
  std::filesystem::path KeyFile;
};

// The package's layout when `program` (the running server or its settings window) is the
// package's: it lies in <root>/usr/sbin, root owns it and nobody else may write it, and the
// package's unit file is there, owned by root. `root` is "/" but for tests.
std::optional<TInstalledLayout> PackagedServer(const std::filesystem::path& program,
                                               const std::filesystem::path& root = "/");

// The folder that holds "CreateScripts" for a program in `program_folder`: the folder itself
// (a build or a copy in a folder of its own), else <program_folder>/../share/talvenor.
std::filesystem::path ServerDataFolder(const std::filesystem::path& program_folder);

}  // namespace talvenor
