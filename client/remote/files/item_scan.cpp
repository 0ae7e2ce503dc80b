#include "client/remote/files/item_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/remote/files/file_messages.h"
#include "client/remote/files/file_times.h"
#include "client/remote/files/wire_path.h"

namespace talvenor::remote {

namespace fs = std::filesystem;

namespace {

class TScanner {
 public:
  explicit TScanner(TScannedItem& item) : item_(item) {}

  // Adds `local` (lstat `st`) under the row parts `parts`; returns its bytes.
  int64_t Add(const fs::path& local, const struct stat& st, std::vector<std::string>& parts) {
    if (item_.TooMany) return 0;
    if (S_ISLNK(st.st_mode)) return Skip(local, "a symbolic link");
    if (!JoinRowName(parts, false)) return Skip(local, "a name with \"\\\" cannot be sent");
    if (S_ISREG(st.st_mode)) {
      TScanRow row;
      row.Name = *JoinRowName(parts, false);
      row.Local = local;
      row.Age = LocalDateOf(st.st_mtim);
      row.Attr = AttrOf(parts.back(), st, -1) | kAttrArchive;
      row.Size = st.st_size;
      return Push(std::move(row));
    }
    if (!S_ISDIR(st.st_mode)) return Skip(local, "not a regular file");
    if (parts.size() >= fmsg::kMaxDepth) return Skip(local, "too deep");
    int64_t total = 0;
    DIR* d = ::opendir(local.c_str());
    if (!d) return Skip(local, "cannot be read");
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat cst {};
      if (::fstatat(::dirfd(d), e->d_name, &cst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      parts.push_back(name);
      total += Add(local / name, cst, parts);
      parts.pop_back();
    }
    ::closedir(d);
    if (total == 0) {
      TScanRow row;
      row.Name = *JoinRowName(parts, true);
      row.Local = local;
      row.Age = LocalDateOf(st.st_mtim);
      row.Attr = AttrOf(parts.back(), st, -1);
      row.Folder = true;
      Push(std::move(row));
    }
    return total;
  }

 private:
  int64_t Push(TScanRow row) {
    if (item_.Rows.size() >= fmsg::kMaxRowsPerItem) {
      item_.TooMany = true;
      return 0;
    }
    const int64_t size = row.Size;
    item_.Rows.push_back(std::move(row));
    item_.Size += size;
    return size;
  }
  int64_t Skip(const fs::path& local, const char* why) {
    item_.Skipped.push_back(local.string() + ": " + why);
    return 0;
  }
  TScannedItem& item_;
};

}  // namespace

bool IsMask(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

int32_t AttrOf(const std::string& name, const struct stat& st, int) {
  int32_t attr = 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrDirectory;
  if (S_ISLNK(st.st_mode)) attr |= kAttrLink;
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  return attr;
}

TScannedItem ScanItem(const fs::path& path_in) {
  TScannedItem item;
  fs::path path = path_in;
  std::string mask;
  // A folder given with its trailing "/" sends what it holds, as the mask "*" would.
  if (!path.empty() && !path.has_filename()) {
    path = path.parent_path() / "*";
  }
  item.Name = path.filename().string();
  item.Folder = path.parent_path();
  TScanner scanner(item);
  if (IsMask(item.Name)) {
    DIR* d = ::opendir(item.Folder.c_str());
    if (!d) {
      item.Missing = true;
      return item;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || ::fnmatch(item.Name.c_str(), e->d_name, 0) != 0)
        continue;
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::vector<std::string> parts{name};
      scanner.Add(item.Folder / name, st, parts);
    }
    ::closedir(d);
    return item;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    item.Missing = true;
    return item;
  }
  // The item itself may be a link the user chose: it is followed, its contents' are not.
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    item.Missing = true;
    return item;
  }
  std::vector<std::string> parts{item.Name};
  scanner.Add(path, st, parts);
  return item;
}

}  // namespace talvenor::remote
