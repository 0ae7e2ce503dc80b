#include "platform/file_trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/xdg_folders.h"

namespace talvenor::platform {

namespace fs = std::filesystem;

namespace {

// The trash's "Path" key is a URL path: every byte but the unreserved ones and "/" escaped.
std::string EscapePath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool SameDevice(const fs::path& p, dev_t dev) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && st.st_dev == dev;
}

// A trash folder made or checked: a real folder (not a link) of ours, with files/ and info/.
bool ReadyTrash(const fs::path& trash, bool must_own) {
  ::mkdir(trash.c_str(), 0700);
  struct stat st {};
  if (::lstat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (must_own && st.st_uid != ::getuid()) return false;
  for (const char* sub : {"files", "info"}) {
    const fs::path p = trash / sub;
    ::mkdir(p.c_str(), 0700);
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return ::access((trash / "files").c_str(), W_OK) == 0 &&
         ::access((trash / "info").c_str(), W_OK) == 0;
}

// The mount point of `p`'s file system: the highest parent on the same device.
fs::path TopDir(const fs::path& p, dev_t dev) {
  fs::path top = p.parent_path();
  while (top.has_relative_path() && SameDevice(top.parent_path(), dev)) top = top.parent_path();
  return top;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

bool MoveToTrash(const fs::path& path_in, std::string& why) {
  if (!path_in.is_absolute()) {
    why = "not an absolute path";
    return false;
  }
  const fs::path path = path_in.lexically_normal();
  if (!path.has_relative_path() || path.filename().empty()) {
    why = "a file system's root cannot go to the trash";
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    why = std::strerror(errno);
    return false;
  }

  fs::path trash;
  std::string info_path;
  const fs::path data_home = XdgDataHome();
  const fs::path home_trash = data_home / "Trash";
  std::error_code ec;
  if (!data_home.empty()) fs::create_directories(data_home, ec);
  if (!data_home.empty() && SameDevice(data_home, st.st_dev)) {
    if (ReadyTrash(home_trash, false)) {
      trash = home_trash;
      info_path = path.string();
    }
  } else {
    const fs::path top = TopDir(path, st.st_dev);
    const std::string uid = std::to_string(::getuid());
    const fs::path admin = top / ".Trash";
    struct stat ast {};
    // A shared ".Trash" counts only when it is a real folder with the sticky bit set.
    if (::lstat(admin.c_str(), &ast) == 0 && S_ISDIR(ast.st_mode) && (ast.st_mode & S_ISVTX) &&
        ReadyTrash(admin / uid, true)) {
      trash = admin / uid;
    } else if (ReadyTrash(top / (".Trash-" + uid), true)) {
      trash = top / (".Trash-" + uid);
    }
    info_path = path.lexically_relative(top).string();
  }
  if (trash.empty()) {
    why = "no trash can be made on this file system";
    return false;
  }

  // A free name in both files/ and info/; the info file made exclusively claims it.
  const std::string base = path.filename().string();
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? base : base + "." + std::to_string(n);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const fs::path target = trash / "files" / name;
    struct stat tst {};
    if (::lstat(target.c_str(), &tst) == 0) continue;
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      why = std::strerror(errno);
      return false;
    }
    const std::string text = "[Trash Info]\nPath=" + EscapePath(info_path) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::rename(path.c_str(), target.c_str()) == 0) return true;
    why = written ? std::strerror(errno) : "cannot write the trash entry";
    ::unlink(info.c_str());
    return false;
  }
  why = "too many entries of that name in the trash";
  return false;
}

}  // namespace talvenor::platform
