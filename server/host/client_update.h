#pragma once
// The client program handed out as an update at sign-in: the file "talvenor-host" in the
// server's home folder, when its version is newer than the one the client sent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor {

// When `program` exists and its embedded version is newer than `client_version` (version
// comparison gives 1), puts `newver` (the file's version) and `newverhost` (the whole file)
// into `result` and returns true. The file is read without being run.
bool OfferClientUpdate(const std::filesystem::path& program, std::string_view client_version,
                       TRecord& result);

// The version of `program` when it exists and is newer than `client_version`: what a client
// that cannot replace itself (installed from a package) is told instead of being sent it.
std::optional<std::string> NewerClientVersion(const std::filesystem::path& program,
                                              std::string_view client_version);

}  // namespace talvenor
