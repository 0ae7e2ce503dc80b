#pragma once
// The program of an 8.2 or 8.3 IB inside its installation folder. An installation folder
// holds one folder per installed version ("/opt/1cv8/x86_64/8.3.22.1709/1cv8"); an older
// layout has the programs in the installation folder itself ("/opt/1C/v8.2/x86_64/1cv8").

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::launcher {

inline constexpr const char* kThickProgram = "1cv8";
inline constexpr const char* kThinProgram = "1cv8c";

// The version folder to use when the IB names none: of the folders directly inside `folder`
// that hold the thick-client program, the highest version by CompareVersion; among equal
// versions, and against names that are not versions, the first in name order wins. Empty
// when no folder holds the program.
std::string VersionFolder(const std::filesystem::path& folder);

// Every version folder directly inside `folder` that holds the thick-client program, the
// highest version first (the settings window offers them); ties in name order.
std::vector<std::string> InstalledVersions(const std::filesystem::path& folder);

// folder/version/program when `version` is given; else folder/VersionFolder/program; else
// folder/program. The program is "1cv8c" for the thin client, else "1cv8".
std::filesystem::path PlatformExecutable(const std::filesystem::path& folder,
                                         std::string_view version, bool thin);

}  // namespace talvenor::launcher
