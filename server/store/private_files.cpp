#include "server/store/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace talvenor::store {

namespace fs = std::filesystem;

bool CreatePrivateFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  }
  // The umask may have taken away the owner's own rights.
  const bool ok = ::fchmod(fd, 0600) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot restrict " + file.string() + ": " + std::strerror(err));
  return true;
}

std::vector<std::string> StoreAccessWarnings(const fs::path& file) {
  std::vector<std::string> out;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path p = file.string() + suffix;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & 077) == 0) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    out.push_back("The store file " + p.string() + " (mode " + mode +
                  ") can be read or changed by other users of this computer; it holds passwords. "
                  "Restrict it with: chmod 600 '" +
                  p.string() + "'");
  }
  return out;
}

}  // namespace talvenor::store
