#include "client/remote/files/file_receiver.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "client/remote/files/file_messages.h"
#include "client/remote/files/file_times.h"
#include "client/remote/files/item_scan.h"
#include "client/remote/files/wire_path.h"
#include "platform/file_roots.h"

namespace talvenor::remote {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FolderOf(const std::vector<std::string>& parts) {
  return {parts.begin(), parts.end() - 1};
}

bool Stale(const struct stat& st) {
  return std::time(nullptr) - st.st_mtim.tv_sec > fmsg::kPartMaxAgeSeconds;
}

mode_t Umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

std::string TFileReceiver::Begin(const TRecvKey& key, const fs::path& root, int64_t size,
                                 const std::vector<TAnnouncedRow>& rows) {
  if (items_.count(key)) return "the item is being received already";
  if (Pending(key.User) >= fmsg::kMaxPendingItems) return "too many items at once";
  if (rows.empty() || rows.size() > fmsg::kMaxRowsPerItem) return "too many files in one item";
  TItem item;
  int64_t total = 0;
  for (const TAnnouncedRow& r : rows) {
    bool folder = false;
    const auto parts = SplitRowName(r.Name, folder);
    if (!parts || folder != (r.Size < 0)) return "a file name that leaves its folder: " + r.Name;
    if (r.Size > fmsg::kMaxFileBytes) return "a file too large: " + r.Name;
    TRowState state;
    state.Size = r.Size;
    if (!item.Rows.emplace(r.Name, std::move(state)).second) return "a file named twice: " + r.Name;
    if (r.Size > 0) total += r.Size;
  }
  if (total != size) return "the item's size does not add up";
  try {
    item.Root = platform::OpenFolder(root);
  } catch (const std::system_error& e) {
    return std::string("no such folder: ") + e.what();
  }
  const uint64_t free = platform::FreeBytes(root);
  item.Size = size;
  items_.emplace(key, std::move(item));
  if (static_cast<uint64_t>(size) > free) {
    // Part files already here count: only what is still to come needs room.
    Held(key);
    int64_t have = 0;
    for (const auto& [name, row] : items_[key].Rows) have += row.Held;
    if (static_cast<uint64_t>(size - have) > free) {
      items_.erase(key);
      return "not enough free space";
    }
  }
  return "";
}

TDataSet TFileReceiver::Held(const TRecvKey& key) {
  TDataSet out;
  out.AddField("name", TValueKind::Text);
  out.AddField("at", TValueKind::LargeInt);
  out.AddField("sum", TValueKind::String);
  auto it = items_.find(key);
  if (it == items_.end()) return out;
  for (auto& [name, row] : it->second.Rows) {
    if (row.Size <= 0 || row.Open) continue;
    bool folder = false;
    const auto parts = SplitRowName(name, folder);
    try {
      platform::TFd dir = platform::OpenBeneath(it->second.Root.Get(), FolderOf(*parts), false);
      const std::string part = PartFileName(parts->back());
      platform::TFd fd(::openat(dir.Get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (Stale(st) || st.st_size > row.Size) {
        ::unlinkat(dir.Get(), part.c_str(), 0);
        continue;
      }
      if (st.st_size == 0) continue;
      TSha256 sum;
      if (!AddFilePrefix(fd.Get(), st.st_size, sum)) continue;
      row.Held = st.st_size;
      row.Sum = sum;
      out.Append({TValue(name), TValue(int64_t{st.st_size}), TValue::String(sum.Hex())});
    } catch (const std::system_error&) {
      // No folder yet, or a link where the folder should be: nothing held there.
    }
  }
  return out;
}

TChunkResult TFileReceiver::Write(const TRecvKey& key, const TChunk& chunk) {
  TChunkResult r;
  auto it = items_.find(key);
  if (it == items_.end()) return {false, "no such item announced"};
  TItem& item = it->second;
  auto row_it = item.Rows.find(chunk.Row);
  if (row_it == item.Rows.end()) return {false, "a file that was not announced: " + chunk.Row};
  if (row_it->second.Failed) {
    // Told once; the rest of a failed file is dropped quietly.
    if (chunk.Closing) item.Rows.erase(row_it);
    r.ItemDone = chunk.Stop || item.Rows.empty();
    return r;
  }
  bool folder = false;
  const auto parts = SplitRowName(chunk.Row, folder);
  try {
    if (folder) {
      platform::TFd dir = platform::OpenBeneath(item.Root.Get(), *parts, true);
      timespec t{};
      if (TimespecOf(chunk.Age, t)) {
        const timespec times[2] = {{0, UTIME_OMIT}, t};
        ::futimens(dir.Get(), times);
      }
      item.Rows.erase(row_it);
      r.FileDone = true;
    } else {
      r = WriteFile(item, row_it->second, *parts, chunk);
      if (r.FileDone || (!r.Ok && chunk.Closing))
        item.Rows.erase(row_it);
      else if (!r.Ok)
        row_it->second.Failed = true;
    }
  } catch (const std::system_error& e) {
    if (chunk.Closing || folder)
      item.Rows.erase(row_it);
    else
      row_it->second.Failed = true;
    r = {false, chunk.Row + ": " + e.what()};
  }
  r.ItemDone = chunk.Stop || item.Rows.empty();
  return r;
}

TChunkResult TFileReceiver::WriteFile(TItem& item, TRowState& row,
                                      const std::vector<std::string>& parts, const TChunk& chunk) {
  const std::string& name = parts.back();
  platform::TFd dir = platform::OpenBeneath(item.Root.Get(), FolderOf(parts), true);
  const std::string part = PartFileName(name);
  const int64_t end = chunk.At + static_cast<int64_t>(chunk.Data.size());
  auto fail = [&](std::string why) {
    ::unlinkat(dir.Get(), part.c_str(), 0);
    return TChunkResult{false, chunk.Row + ": " + why};
  };
  if (chunk.At < 0 || chunk.At > row.Size || end > row.Size || chunk.Data.size() > fmsg::kMaxChunkBytes)
    return fail("data outside the file's announced size");
  if (chunk.At != row.Held && !(chunk.At == 0 && !row.Open))
    return fail("data out of order");

  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (chunk.At == 0) {
    flags |= O_TRUNC;
    row.Held = 0;
    row.Sum.Reset();
  }
  platform::TFd fd(::openat(dir.Get(), part.c_str(), flags, 0600));
  if (!fd.Valid()) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != chunk.At)
    return fail("the part file changed");
  row.Open = true;
  size_t done = 0;
  while (done < chunk.Data.size()) {
    const ssize_t n = ::pwrite(fd.Get(), chunk.Data.data() + done, chunk.Data.size() - done,
                               chunk.At + static_cast<off_t>(done));
    if (n <= 0) return fail(std::strerror(errno));
    done += static_cast<size_t>(n);
  }
  row.Sum.Add(chunk.Data);
  row.Held = end;
  item.Received += static_cast<int64_t>(chunk.Data.size());
  if (!chunk.Closing) return {};

  if (!chunk.Error.empty()) return fail(chunk.Error);
  if (row.Held != row.Size) return fail("the file arrived shorter than announced");
  if (chunk.Sum.empty() || chunk.Sum != row.Sum.Hex()) return fail("the checksum does not match");
  // Never an execute bit from a peer; read-only as the sender had it.
  const mode_t mode = (chunk.HasAttr && (chunk.Attr & kAttrReadOnly) ? 0444 : 0666) & ~Umask();
  ::fchmod(fd.Get(), mode);
  timespec t{};
  if (TimespecOf(chunk.Age, t)) {
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    ::futimens(fd.Get(), times);
  }
  fd = platform::TFd();
  // The rename replaces a link of that name rather than writing through it.
  if (::renameat(dir.Get(), part.c_str(), dir.Get(), name.c_str()) != 0)
    return fail(std::strerror(errno));
  return {true, "", true};
}

void TFileReceiver::Drop(const TRecvKey& key) {
  items_.erase(key);
}

void TFileReceiver::DropUser(const std::string& user_upper) {
  std::erase_if(items_, [&](const auto& kv) { return kv.first.User == user_upper; });
}

size_t TFileReceiver::Pending(const std::string& user_upper) const {
  size_t n = 0;
  for (const auto& [key, item] : items_) n += key.User == user_upper;
  return n;
}

int64_t TFileReceiver::Left(const TRecvKey& key) const {
  const auto it = items_.find(key);
  return it == items_.end() ? 0 : it->second.Size - it->second.Received;
}

void TFileReceiver::RemoveStaleParts(const fs::path& root, int depth) {
  DIR* d = ::opendir(root.c_str());
  if (!d) return;
  size_t seen = 0;
  while (const dirent* e = ::readdir(d)) {
    if (++seen > fmsg::kMaxListEntries) break;
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth > 0) {
      RemoveStaleParts(root / name, depth - 1);
    } else if (S_ISREG(st.st_mode) && Stale(st) &&
               (name.rfind(".tvpart-", 0) == 0 ||
                (name[0] == '.' && name.size() > 8 && name.ends_with(".tvpart")))) {
      ::unlinkat(::dirfd(d), e->d_name, 0);
    }
  }
  ::closedir(d);
}

}  // namespace talvenor::remote
