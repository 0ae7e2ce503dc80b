#include "client/launcher/file_lookup.h"

#include <unistd.h>

#include <system_error>

#include "common/text.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

namespace {

}  // namespace

fs::path FindNoCase(const fs::path& base, const fs::path& relative) {
  fs::path found = base;
  std::error_code ec;
  for (const fs::path& part : relative) {
    if (part.empty() || part == "/") continue;
    fs::path next = found / part;
    if (!fs::exists(next, ec)) {
      bool matched = false;
      for (fs::directory_iterator it(found, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameAscii(it->path().filename().string(), part.string())) {
          next = it->path();
          matched = true;
          break;
        }
      }
      if (!matched) return base / relative;
    }
    found = std::move(next);
  }
  return found;
}

bool IsWindowsProgram(std::string_view path) {
  return path.size() >= 4 && SameAscii(path.substr(path.size() - 4), ".exe");
}

fs::path UnixPathOf(std::string_view path, const fs::path& wine_prefix) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  if (!drive || wine_prefix.empty()) return fs::path(std::string(path));
  const char letter = static_cast<char>(path[0] | 0x20);
  fs::path root = wine_prefix / "dosdevices" / (std::string(1, letter) + ":");
  std::error_code ec;
  if (!fs::exists(root, ec) && letter == 'c') root = wine_prefix / "drive_c";
  fs::path relative;
  for (std::string_view part : Split(path.substr(3), '\\'))
    for (std::string_view piece : Split(part, '/'))
      if (!piece.empty()) relative /= std::string(piece);
  return FindNoCase(root, relative);
}

std::string FindOnPath(std::string_view name, std::string_view path_list) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (std::string_view dir : Split(path_list, ':')) {
    if (dir.empty()) continue;  // an empty entry would mean the current folder: not trusted
    const fs::path candidate = fs::path(std::string(dir)) / std::string(name);
    if (IsFile(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace talvenor::launcher
