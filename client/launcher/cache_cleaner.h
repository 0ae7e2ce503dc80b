#pragma once
// Clearing the 1C caches of the signed-in user (the server's "clear 1C cache" command).
// Only caches go: the per-IB folders of downloaded configurations and their indexes. The
// user's settings (the ".pfl" files, the starter list, remembered user names) stay, and no
// symbolic link is followed, so nothing outside the cache folders is ever touched.

#include <filesystem>
#include <string>
#include <vector>

#include "client/launcher/platform_paths.h"

namespace talvenor::launcher {

struct TDeleteResult {
  bool Ok = true;
  std::string Message;  // "Не могу удалить файл: " and the path of the first one that stayed
};

// Deletes every file and folder inside `folder`, then the folder. A symbolic link is removed
// as a link; what it points to stays. Stops at the first entry that cannot be deleted.
TDeleteResult DeleteDirectory(const std::filesystem::path& folder);

// The user data folders of 1C that hold per-IB folders: ~/.1cv8/1C/1cv8 (8.3),
// ~/.1cv8/1C/1cv82 and ~/.1cv82/1C/1cv82 (8.2), and under Wine the roaming and local
// application-data folders' "1C/1Cv81" and "1C/1Cv82" (8.1 and 8.2 for Windows).
std::vector<std::filesystem::path> CacheRoots(const TMachine& machine);

// The cache folders inside one user data folder: in each sub-folder named like an IB's id
// (8-4-4-4-12 hexadecimal digits, not a link), the folders "Config", "ConfigSave",
// "SICache" and "vrs-cache".
std::vector<std::filesystem::path> CacheFolders(const std::filesystem::path& root);

// Deletes every cache folder of every root; goes on after a failure. The messages of the
// failures, in order; empty when everything went.
std::vector<std::string> Clear1CCache(const TMachine& machine);

}  // namespace talvenor::launcher
