#pragma once
// Folders that hold what only this program's user may read (queues with chat messages, logs
// that name users, key files): made 0700 whatever the umask, and, where the temporary folder
// must stand in, a folder of this user's own there instead of one every user shares.

#include <filesystem>
#include <system_error>

namespace talvenor {

// Makes `dir` (and any missing parent, with the usual rights) with mode 0700, also under a
// umask that would give more or less. A folder that exists already keeps its mode. True when
// `dir` was made here; `ec` tells why it could not be.
bool MakePrivateFolder(const std::filesystem::path& dir, std::error_code& ec);

// "talvenor-<user id>" in the temporary folder, made private when missing. An existing one
// must be a folder (not a link) of this user that nobody else may use; otherwise `ec` is set
// and the path is empty, so that no caller falls back to a folder another user controls.
std::filesystem::path PrivateTempFolder(std::error_code& ec);

}  // namespace talvenor
