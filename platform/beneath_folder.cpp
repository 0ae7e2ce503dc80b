#include "platform/beneath_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace talvenor::platform {

TFd::~TFd() {
  if (fd_ >= 0) ::close(fd_);
}

TFd& TFd::operator=(TFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.Release();
  }
  return *this;
}

bool SafeNamePart(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.size() <= kMaxNamePart &&
         part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

TFd OpenFolder(const std::filesystem::path& absolute) {
  if (!absolute.is_absolute())
    throw std::system_error(EINVAL, std::generic_category(), "not an absolute folder");
  const int fd = ::open(absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), absolute.string());
  return TFd(fd);
}

TFd OpenBeneath(int root, const std::vector<std::string>& parts, bool create) {
  TFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!current.Valid()) throw std::system_error(errno, std::generic_category(), "dup");
  for (const std::string& part : parts) {
    if (!SafeNamePart(part))
      throw std::system_error(EINVAL, std::generic_category(), "unsafe name");
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(current.Get(), part.c_str(), flags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), part);
      fd = ::openat(current.Get(), part.c_str(), flags);
    }
    if (fd < 0) throw std::system_error(errno, std::generic_category(), part);
    current = TFd(fd);
  }
  return current;
}

}  // namespace talvenor::platform
