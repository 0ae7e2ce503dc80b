#include "client/launcher/platform_executable.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "client/launcher/file_lookup.h"
#include "common/text.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

std::string VersionFolder(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (IsFile(it->path() / kThickProgram)) names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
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
