#pragma once

#include <filesystem>
#include <optional>

namespace talvenor::platform {

// The running program's file and folder.
std::filesystem::path ProgramFile();
std::filesystem::path ProgramFolder();

// The server's home folder (settings, store, queues, logs, files handed out): `override`
// when given, else the program's folder when it is writable, else /var/lib/talvenor. The
// folder is made when missing.
std::filesystem::path ServerHome(const std::optional<std::filesystem::path>& override);

}  // namespace talvenor::platform
