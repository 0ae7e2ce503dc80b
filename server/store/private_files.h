#pragma once
// The store holds password hashes and the 1C passwords of the IB assignments, so its files
// belong to the server's user alone, whatever umask the server was started with.

#include <filesystem>
#include <string>
#include <vector>

namespace talvenor::store {

// Makes `file` empty with mode 0600 (also under a umask that would allow more or less).
// False when it exists already; throws std::runtime_error when it cannot be made.
bool CreatePrivateFile(const std::filesystem::path& file);

// A text for each of the SQLite store `file`, its "-wal" and its "-shm" that exists and
// that users other than its owner may read or write; none when all are private.
std::vector<std::string> StoreAccessWarnings(const std::filesystem::path& file);

}  // namespace talvenor::store
