#include "common/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace talvenor {

namespace fs = std::filesystem;

bool MakePrivateFolder(const fs::path& dir, std::error_code& ec) {
  ec.clear();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return false;
  }
  // mkdir's mode can only lose bits to the umask, so the folder is never wider than 0700 on
  // the way; the chmod gives back what the umask took from the owner.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    if (err == EEXIST && fs::is_directory(dir, ec)) return false;
    ec = std::error_code(err == EEXIST ? ENOTDIR : err, std::generic_category());
    return false;
  }
  if (::chmod(dir.c_str(), 0700) != 0) ec = std::error_code(errno, std::generic_category());
  return true;
}

fs::path PrivateTempFolder(std::error_code& ec) {
  const fs::path dir = fs::temp_directory_path(ec) / ("talvenor-" + std::to_string(::geteuid()));
  if (ec) return {};
  MakePrivateFolder(dir, ec);
  if (ec) return {};
  // Anyone may make this name first in a shared folder: use it only when it is ours alone.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return {};
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ec = std::make_error_code(std::errc::permission_denied);
    return {};
  }
  return dir;
}

}  // namespace talvenor
