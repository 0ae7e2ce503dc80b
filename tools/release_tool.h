#pragma once
// talvenor-release: makes the release signing key, signs program files and checks them.
// Runs in-process for the tests, like talvenor-cli.

#include <ostream>
#include <string>
#include <vector>

namespace talvenor::release {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the file is not signed as asked, or cannot be read
inline constexpr int kExitUsage = 2;

// `args` excludes the program name. Returns the exit code.
int RunReleaseTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace talvenor::release
