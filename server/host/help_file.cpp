#include "server/host/help_file.h"

namespace talvenor {

namespace fs = std::filesystem;

std::optional<fs::path> FindHelpFile(const fs::path& home, const fs::path& program_folder) {
  for (const char* name : {kHtmlHelpFile, kOldHelpFile}) {
    for (const fs::path& folder : {home, program_folder}) {
      if (folder.empty()) continue;
      std::error_code ec;
      const fs::path file = folder / name;
      if (fs::is_regular_file(file, ec)) return file;
    }
  }
  return std::nullopt;
}

}  // namespace talvenor
