#pragma once
// Folders and files reached beneath one folder and never outside it. Every step is opened
// relative to the folder above it without following a symbolic link, so neither a ".."
// nor a link planted by somebody else can carry a write to another place: a link met on
// the way is an error (ELOOP or ENOTDIR), never a detour.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::platform {

// An owned file descriptor.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd();
  TFd(TFd&& o) noexcept : fd_(o.Release()) {}
  TFd& operator=(TFd&& o) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Longest name of one folder entry, in bytes (NAME_MAX of the common file systems).
inline constexpr size_t kMaxNamePart = 255;

// True for a name that stays in its folder: not empty, not "." or "..", no "/" and no NUL,
// at most kMaxNamePart bytes.
bool SafeNamePart(std::string_view part);

// Opens an existing absolute folder (the folder itself may be reached through links: it
// is the user's own choice). Throws std::system_error.
TFd OpenFolder(const std::filesystem::path& absolute);

// Opens the folder `parts` below `root`, one step at a time without following links, and
// makes the missing ones (mode 0777 less the umask) when `create`. Every part must pass
// SafeNamePart. Throws std::system_error.
TFd OpenBeneath(int root, const std::vector<std::string>& parts, bool create);

}  // namespace talvenor::platform
