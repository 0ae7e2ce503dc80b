#include "client/remote/files/file_send_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "client/remote/files/file_messages.h"
#include "common/text.h"
#include "platform/beneath_folder.h"

namespace talvenor::remote {

namespace {

std::string TrimSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int64_t TSendItem::Left() const {
  int64_t left = 0;
  for (const TSendRow& r : Rows) left += std::max<int64_t>(0, r.Scan.Size - r.Sent);
  return left;
}

int TFileSendQueue::Prepare(std::shared_ptr<TSendItem> item) {
  auto& list = prepare_[UpperCase(item->User)];
  list.push_back(std::move(item));
  return static_cast<int>(list.size() - 1);
}

std::shared_ptr<TSendItem> TFileSendQueue::Prepared(const std::string& user, int id,
                                                    const std::string& path) const {
  const auto it = prepare_.find(UpperCase(user));
  if (it == prepare_.end() || id < 0 || static_cast<size_t>(id) >= it->second.size()) return nullptr;
  const auto& item = it->second[static_cast<size_t>(id)];
  return item && item->Path == path ? item : nullptr;
}

bool TFileSendQueue::Accept(const std::string& user, int id, const std::string& path) {
  if (!Prepared(user, id, path)) return false;
  auto& slot = prepare_[UpperCase(user)][static_cast<size_t>(id)];
  sending_.push_back(std::move(slot));
  slot = nullptr;
  ++senders_;
  return true;
}

size_t TFileSendQueue::PreparedCount(const std::string& user) const {
  const auto it = prepare_.find(UpperCase(user));
  if (it == prepare_.end()) return 0;
  return static_cast<size_t>(std::count_if(it->second.begin(), it->second.end(),
                                           [](const auto& p) { return p != nullptr; }));
}

void TFileSendQueue::ApplyHeld(TSendItem& item, const TDataSet& have) {
  for (size_t r = 0; r < have.RowCount(); ++r) {
    const std::string name = have.Cell(r, "name").AsText();
    int64_t at = 0;
    std::string sum;
    try {
      at = have.Cell(r, "at").AsLargeInt();
      sum = have.Cell(r, "sum").AsText();
    } catch (const TValueError&) {
      continue;
    }
    for (TSendRow& row : item.Rows) {
      if (row.Scan.Folder || row.Scan.Name != name || at <= 0 || at > row.Scan.Size) continue;
      platform::TFd fd(::open(row.Scan.Local.c_str(), O_RDONLY | O_CLOEXEC));
      struct stat st {};
      if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) break;
      TSha256 mine;
      if (!AddFilePrefix(fd.Get(), at, mine) || mine.Hex() != sum) break;
      // Only what the receiver lacks travels; the date and size seen now guard the rest.
      row.Sent = at;
      row.Sum = mine;
      row.Seen = true;
      row.SeenSize = st.st_size;
      row.SeenTime = st.st_mtim;
      row.Scan.Size = st.st_size;
      break;
    }
  }
}

TSendPass TFileSendQueue::Pass(int64_t min_bytes, int64_t max_bytes) {
  TSendPass pass;
  for (const auto& item : sending_) {
    if (!item || item->Start) continue;
    item->Start = true;
    pass.Starts.push_back({item->User, item->Path, item->Folder, item->Left()});
  }
  int64_t budget = max_bytes, soft = max_bytes / 2;
  while (budget >= min_bytes && soft >= min_bytes) {
    TSendChunk chunk;
    if (!NextChunk(budget, chunk)) break;
    budget -= chunk.Bytes;
    soft -= chunk.Bytes;
    pass.Chunks.push_back(std::move(chunk));
  }
  return pass;
}

bool TFileSendQueue::NextChunk(int64_t budget, TSendChunk& out) {
  auto slot = std::find_if(sending_.rbegin(), sending_.rend(), [](const auto& p) { return p != nullptr; });
  if (slot == sending_.rend()) return false;
  TSendItem& item = **slot;
  updates_[UpperCase(item.User)] = item.User;
  out.User = item.User;
  out.Item = item.Path;
  out.Folder = item.Folder;
  TFunction msg(fmsg::kFile);
  if (item.Rows.empty()) {
    // An item with nothing in it (an empty mask) ends at once.
    msg.Append("path", item.Path);
    msg.Append("stop", true);
    slot->reset();
    --senders_;
    out.ItemDone = true;
    out.Message = std::move(msg);
    return true;
  }
  TSendRow& row = item.Rows.back();
  msg.Append("file", row.Scan.Name);
  msg.Append("path", item.Path);
  if (!item.To.empty()) msg.Append("to", item.To);

  bool finish = row.Scan.Folder;
  if (!row.Scan.Folder) {
    platform::TFd fd(::open(row.Scan.Local.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      out.Error = "cannot be read";
    } else if (!row.Seen) {
      row.Seen = true;
      row.SeenSize = st.st_size;
      row.SeenTime = st.st_mtim;
      row.Scan.Size = st.st_size;  // taken again when the file is first read
    } else if (st.st_size != row.SeenSize || !SameTime(st.st_mtim, row.SeenTime)) {
      out.Error = st.st_size < row.SeenSize ? "the file became shorter while it was sent"
                                            : "the file changed while it was sent";
    }
    if (!out.Error.empty()) {
      finish = true;
    } else if (row.Sent < row.Scan.Size) {
      const int64_t want = std::min(row.Scan.Size - row.Sent, budget);
      std::string data(static_cast<size_t>(want), '\0');
      const ssize_t n = ::pread(fd.Get(), data.data(), data.size(), row.Sent);
      if (n <= 0) {
        out.Error = "the file became shorter while it was sent";
        finish = true;
      } else {
        data.resize(static_cast<size_t>(n));
        row.Sum.Add(data);
        msg.Append("at", row.Sent);
        row.Sent += n;
        out.Bytes = n;
        msg.Append("data", TValue::Bytes(std::move(data)));
        finish = row.Sent >= row.Scan.Size;
      }
    } else {
      finish = true;  // an empty file, or the rest was there already
    }
  }
  if (finish) {
    if (!msg.Has("at")) msg.Append("at", row.Sent);
    msg.Append("fage", row.Scan.Age.IsZero() ? TValue() : TValue(row.Scan.Age));
    msg.Append("fattr", row.Scan.Attr);
    if (!row.Scan.Folder) {
      if (out.Error.empty()) {
        msg.Append("sum", TValue::String(row.Sum.Hex()));
      } else {
        msg.Append("err", out.Error);
        out.Error = row.Scan.Local.string() + ": " + out.Error;
      }
    }
    item.Rows.pop_back();
    if (item.Rows.empty()) {
      msg.Append("stop", true);
      slot->reset();
      --senders_;
      out.ItemDone = true;
      if (senders_ <= 0) {
        senders_ = 0;
        sending_.clear();
      }
    }
  }
  out.Message = std::move(msg);
  return true;
}

std::vector<std::string> TFileSendQueue::TakeUpdates() {
  std::vector<std::string> out;
  for (auto& [upper, user] : updates_) out.push_back(user);
  updates_.clear();
  return out;
}

std::vector<TSendCancelled> TFileSendQueue::Cancel(const std::string& user, const std::string& path,
                                                   const std::string& folder_in) {
  std::vector<TSendCancelled> out;
  const std::string upper = UpperCase(user), folder = TrimSlash(folder_in);
  auto match = [&](const std::shared_ptr<TSendItem>& p) {
    return p && UpperCase(p->User) == upper && p->Path == path &&
           (folder.empty() || TrimSlash(p->Folder) == folder);
  };
  if (auto it = prepare_.find(upper); it != prepare_.end())
    for (auto& p : it->second)
      if (match(p)) p = nullptr;
  for (auto& p : sending_) {
    if (!match(p)) continue;
    out.push_back({p->User, p->Path, p->Folder, p->Left()});
    p = nullptr;
    --senders_;
  }
  if (senders_ <= 0) {
    senders_ = 0;
    sending_.clear();
  }
  return out;
}

void TFileSendQueue::DropUser(const std::string& user) {
  const std::string upper = UpperCase(user);
  prepare_.erase(upper);
  updates_.erase(upper);
  for (auto it = sending_.rbegin(); it != sending_.rend(); ++it) {
    if (*it && UpperCase((*it)->User) == upper) {
      *it = nullptr;
      --senders_;
    }
  }
  if (senders_ <= 0) {
    senders_ = 0;
    sending_.clear();
  }
}

void TFileSendQueue::Clear() {
  prepare_.clear();
  sending_.clear();
  updates_.clear();
  senders_ = 0;
}

}  // namespace talvenor::remote
