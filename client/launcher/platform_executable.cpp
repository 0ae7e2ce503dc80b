#include "client/launcher/platform_executable.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "client/launcher/file_lookup.h"
#include "common/text.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

namespace {

// The names of the folders inside `folder` that hold the thick-client program, in name order.
std::vector<std::string> ProgramFolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (IsFile(it->path() / kThickProgram)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// CompareVersion is no ordering (names that are not versions compare equal to anything),
// so the list is made by taking VersionFolder's choice again and again: its first entry is
// always the folder a launch without a version picks.
std::vector<std::string> InstalledVersions(const fs::path& folder) {
  std::vector<std::string> left = ProgramFolders(folder);
  std::vector<std::string> out;
  while (!left.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < left.size(); ++i)
      if (CompareVersion(left[i], left[best]) > 0) best = i;
    out.push_back(std::move(left[best]));
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return out;
}

std::string VersionFolder(const fs::path& folder) {
  const std::vector<std::string> names = ProgramFolders(folder);
  std::string best;
  for (const std::string& n : names)
    if (best.empty() || CompareVersion(n, best) > 0) best = n;
  return best;
}

fs::path PlatformExecutable(const fs::path& folder, std::string_view version, bool thin) {
  const char* program = thin ? kThinProgram : kThickProgram;
  if (!version.empty()) return folder / std::string(version) / program;
  const std::string chosen = VersionFolder(folder);
  if (!chosen.empty()) return folder / chosen / program;
  return folder / program;
}

}  // namespace talvenor::launcher
