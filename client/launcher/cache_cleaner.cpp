#include "client/launcher/cache_cleaner.h"

#include <algorithm>
#include <system_error>

#include "client/launcher/file_lookup.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotDelete = "Не могу удалить файл: ";
constexpr const char* kCacheNames[] = {"Config", "ConfigSave", "SICache", "vrs-cache"};

bool IsIbId(const std::string& name) {
  if (name.size() != 36) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

// A real folder, not a link to one.
bool IsPlainFolder(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool Remove(const fs::path& p, TDeleteResult& r) {
  std::error_code ec;
  fs::remove(p, ec);
  if (!ec) return true;
  r.Ok = false;
  r.Message = kCannotDelete + p.string();
  return false;
}

bool DeleteTree(const fs::path& folder, TDeleteResult& r) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    r.Ok = false;
    r.Message = kCannotDelete + folder.string();
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& e : entries) {
    if (IsPlainFolder(e)) {
      if (!DeleteTree(e, r)) return false;
    } else if (!Remove(e, r)) {
      return false;
    }
  }
  return Remove(folder, r);
}

}  // namespace

TDeleteResult DeleteDirectory(const fs::path& folder) {
  TDeleteResult r;
  if (IsPlainFolder(folder))
    DeleteTree(folder, r);
  else
    Remove(folder, r);  // a link in place of the folder goes as a link
  return r;
}

std::vector<fs::path> CacheRoots(const TMachine& m) {
  std::vector<fs::path> roots;
  if (!m.Home.empty()) {
    roots.push_back(m.Home / ".1cv8" / "1C" / "1cv8");
    roots.push_back(m.Home / ".1cv8" / "1C" / "1cv82");
    roots.push_back(m.Home / ".1cv82" / "1C" / "1cv82");
  }
  for (const char* version : {"1Cv81", "1Cv82"})
    for (const bool local : {false, true})
      for (const fs::path& data : WineAppData(m, local))
        roots.push_back(FindNoCase(data, fs::path("1C") / version));
  return roots;
}

std::vector<fs::path> CacheFolders(const fs::path& root) {
  std::vector<fs::path> out;
  std::vector<fs::path> ibs;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (IsIbId(it->path().filename().string()) && IsPlainFolder(it->path()))
      ibs.push_back(it->path());
  std::sort(ibs.begin(), ibs.end());
  for (const fs::path& ib : ibs)
    for (const char* name : kCacheNames) {
      const fs::path cache = ib / name;
      std::error_code sec;
      if (fs::symlink_status(cache, sec).type() != fs::file_type::not_found && !sec)
        out.push_back(cache);
    }
  return out;
}

std::vector<std::string> Clear1CCache(const TMachine& machine) {
  std::vector<std::string> failures;
  for (const fs::path& root : CacheRoots(machine))
    for (const fs::path& cache : CacheFolders(root)) {
      const TDeleteResult r = DeleteDirectory(cache);
      if (!r.Ok) failures.push_back(r.Message);
    }
  return failures;
}

}  // namespace talvenor::launcher
