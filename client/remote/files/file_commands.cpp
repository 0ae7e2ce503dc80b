#include "client/remote/files/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/remote/files/file_messages.h"
#include "client/remote/files/file_times.h"
#include "client/remote/files/item_scan.h"
#include "platform/file_roots.h"
#include "platform/file_trash.h"
#include "platform/user_program.h"

namespace talvenor::remote {

namespace fs = std::filesystem;

namespace {

bool Absolute(const std::string& p) {
  return !p.empty() && p[0] == '/' && p.find('\0') == std::string::npos;
}

}  // namespace

TDataSet ListRoots() {
  TDataSet ds;
  ds.AddField("drive", TValueKind::Text);
  ds.AddField("size", TValueKind::LargeInt);
  ds.AddField("free", TValueKind::LargeInt);
  ds.AddField("type", TValueKind::Integer);
  ds.AddField("label", TValueKind::Text);
  for (const platform::TFileRoot& r : platform::FileRoots())
    ds.Append({TValue(r.Path.string()), TValue(static_cast<int64_t>(r.Size)),
               TValue(static_cast<int64_t>(r.Free)), TValue(static_cast<int32_t>(r.Kind)),
               TValue(r.Label)});
  return ds;
}

TDataSet ListFolder(const std::string& folder, const std::string& mask, std::string& error,
                    int64_t& cut) {
  TDataSet ds;
  ds.AddField("file", TValueKind::Text);
  ds.AddField("age", TValueKind::DateTime);
  ds.AddField("attr", TValueKind::Integer);
  ds.AddField("size", TValueKind::LargeInt);
  cut = 0;
  if (!Absolute(folder)) {
    error = "not an absolute folder";
    return ds;
  }
  DIR* d = ::opendir(folder.c_str());
  if (!d) {
    error = std::strerror(errno);
    return ds;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!mask.empty() && ::fnmatch(mask.c_str(), e->d_name, 0) != 0) continue;
    if (ds.RowCount() >= fmsg::kMaxListEntries) {
      ++cut;
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int32_t attr = AttrOf(name, st, ::dirfd(d));
    // A link shows as what it leads to, marked as a link, so that a linked folder opens.
    if (S_ISLNK(st.st_mode)) {
      struct stat target {};
      if (::fstatat(::dirfd(d), e->d_name, &target, 0) == 0) {
        st = target;
        attr |= AttrOf(name, target, ::dirfd(d));
      }
    }
    if (::faccessat(::dirfd(d), e->d_name, W_OK, 0) != 0) attr |= kAttrReadOnly;
    const TDateTime age = LocalDateOf(st.st_mtim);
    ds.Append({TValue(name), age.IsZero() ? TValue() : TValue(age), TValue(attr),
               S_ISDIR(st.st_mode) ? TValue() : TValue(int64_t{st.st_size})});
  }
  ::closedir(d);
  return ds;
}

std::string MakeFolder(const std::string& path) {
  if (!Absolute(path)) return "not an absolute path";
  std::error_code ec;
  fs::create_directories(path, ec);
  return ec ? ec.message() : "";
}

std::string RenameEntry(const std::string& path, const std::string& new_path) {
  if (!Absolute(path) || !Absolute(new_path)) return "not an absolute path";
  const fs::path from = fs::path(path).lexically_normal(), to = fs::path(new_path).lexically_normal();
  if (from.parent_path() != to.parent_path() || to.filename().empty() ||
      to.filename() == "." || to.filename() == "..")
    return "a new name must stay in its folder";
  return MoveEntry(from.string(), to.string());
}

std::string MoveEntry(const std::string& path, const std::string& new_path) {
  if (!Absolute(path) || !Absolute(new_path)) return "not an absolute path";
  // No replacing: an existing entry of the new name stays.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0)
    return std::strerror(errno);
  return "";
}

std::string TrashEntry(const std::string& path) {
  if (!Absolute(path)) return "not an absolute path";
  std::string why;
  return platform::MoveToTrash(path, why) ? "" : why;
}

std::vector<std::string> SplitParams(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < params.size(); ++i) {
    const char c = params[i];
    if (c == '\\' && i + 1 < params.size() && (params[i + 1] == '"' || params[i + 1] == '\\')) {
      cur += params[++i];
      in_word = true;
    } else if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n')) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(cur);
  return out;
}

std::string RunEntry(const std::string& path, const std::string& params) {
  if (!Absolute(path)) return "not an absolute path";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  try {
    if (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
      std::vector<std::string> argv{path};
      for (std::string& a : SplitParams(params)) argv.push_back(std::move(a));
      platform::StartUserProgram(argv, fs::path(path).parent_path());
    } else {
      platform::StartUserProgram({"xdg-open", path});
    }
  } catch (const std::system_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace talvenor::remote
