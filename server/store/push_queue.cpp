#include "server/store/push_queue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/codec.h"
#include "common/private_folder.h"

namespace talvenor::store {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[3] = {'T', 'V', 'Q'};
constexpr char kRecordFrame = 'R';
constexpr char kStampFrame = 'S';
// A reference to a shared push, as queue files of earlier versions held them; skipped.
constexpr char kSharedFrame = 'T';
constexpr size_t kHeader = 12;

void PutU32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// Covers the kind, the length and the payload, so that no header field can change unseen.
uint32_t FrameCrc(const char* header, std::string_view payload) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(header), 8);
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(payload.data()), payload.size());
  return static_cast<uint32_t>(crc);
}

std::string MakeFrame(char kind, std::string_view payload) {
  std::string frame(kHeader, '\0');
  std::memcpy(frame.data(), kMagic, 3);
  frame[3] = kind;
  PutU32(frame.data() + 4, static_cast<uint32_t>(payload.size()));
  PutU32(frame.data() + 8, FrameCrc(frame.data(), payload));
  frame.append(payload);
  return frame;
}

bool IsKind(char c) {
  return c == kRecordFrame || c == kStampFrame || c == kSharedFrame;
}

struct TItem {
  TEncodedRecord Record;
  uint64_t At = 0;  // where its frame starts in the file
};

struct TParsed {
  std::vector<TItem> Items;
  std::optional<TDateTime> Stamp;
  size_t Damaged = 0;  // stretches of bytes that were no intact frame
};

size_t NextMagic(std::string_view data, size_t from) {
  while (from < data.size()) {
    const size_t at = data.find(std::string_view(kMagic, 3), from);
    if (at == std::string_view::npos || at + 3 >= data.size()) return std::string_view::npos;
    if (IsKind(data[at + 3])) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

TParsed ParseQueue(std::string_view data) {
  TParsed out;
  size_t pos = 0;
  bool in_damage = false;
  auto damaged = [&](size_t from) {
    if (!in_damage) ++out.Damaged;
    in_damage = true;
    return NextMagic(data, from);
  };
  while (pos < data.size()) {
    if (data.size() - pos < kHeader) {
      damaged(data.size());
      break;
    }
    const char* h = data.data() + pos;
    if (std::memcmp(h, kMagic, 3) != 0 || !IsKind(h[3])) {
      pos = damaged(pos + 1);
      continue;
    }
    const uint32_t len = GetU32(h + 4);
    if (len > data.size() - pos - kHeader) {
      pos = damaged(pos + 1);
      continue;
    }
    const std::string_view payload = data.substr(pos + kHeader, len);
    if (GetU32(h + 8) != FrameCrc(h, payload)) {
      pos = damaged(pos + 1);
      continue;
    }
    try {
      // Every frame is decoded, so that an intact frame that does not decode (written by
      // something else) never reaches a client; a record is then kept as it is encoded.
      TValue v = Decode(payload);
      if (h[3] == kStampFrame) {
        out.Stamp = v.AsDateTime();
      } else if (h[3] == kRecordFrame) {
        out.Items.push_back({net::MakeEncodedPart(std::string(payload)), pos});
      }
      in_damage = false;
    } catch (const std::exception&) {
      // An intact frame that does not decode was written by something else; skip it.
      if (!in_damage) ++out.Damaged;
      in_damage = true;
    }
    pos += kHeader + len;
  }
  return out;
}

bool ReadFile(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = std::move(s).str();
  return !in.bad();
}

TDateTime UtcNow() {
  using namespace std::chrono;
  return TDateTime::FromUnixMs(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// --- TPushQueue --------------------------------------------------------------------------

TPushQueue::TPushQueue(fs::path folder, TStoreLog log)
    : folder_(std::move(folder)), log_(std::move(log)) {}

void TPushQueue::RemoveUser(int32_t uid) {
  std::lock_guard lock(mu_);
  std::error_code ec;
  for (const char* ext : {".msg", ".msgs"}) fs::remove(FileOf(uid, ext), ec);
  last_stamp_.erase(uid);
  batch_stamp_.erase(uid);
  refs_.erase(uid);
}

size_t TPushQueue::SharedCount() const {
  std::lock_guard lock(mu_);
  std::erase_if(made_, [](const auto& w) { return w.expired(); });
  return made_.size();
}

TSharedPush TPushQueue::StoreShared(std::string_view key, std::string encoded) {
  TSharedPush push;
  push.key_ = key;
  push.payload_ = net::MakeEncodedPart(std::move(encoded));
  std::lock_guard lock(mu_);
  std::erase_if(made_, [](const auto& w) { return w.expired(); });
  made_.push_back(push.payload_);
  return push;
}

bool TPushQueue::AppendShared(int32_t uid, const TSharedPush& push) {
  if (!push) return false;
  const fs::path file = FileOf(uid, ".msg");
  std::lock_guard lock(mu_);
  // Appends to ".msg" happen under this lock too, so its size now is the reference's place.
  struct stat st {};
  const uint64_t at = ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::vector<TRef>& fresh = refs_[uid].Fresh;
  std::erase_if(fresh, [&](const TRef& r) { return r.Key == push.Key(); });
  fresh.push_back({at, push.Key(), push.payload_});
  return true;
}

void TPushQueue::DropShared(int32_t uid) {
  std::lock_guard lock(mu_);
  refs_.erase(uid);
}

fs::path TPushQueue::ChooseDataFolder(const fs::path& program_folder) {
  auto usable = [](const fs::path& dir) {
    std::error_code ec;
    // The queues hold chat messages: a folder made here is its owner's alone.
    MakePrivateFolder(dir, ec);
    if (!fs::is_directory(dir, ec)) return false;
    const fs::path probe = dir / ".write-test";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    fs::remove(probe, ec);
    return true;
  };
  const fs::path own = program_folder / "Data";
  if (usable(own)) return own;
  // Not "Data" in the shared temporary folder, where another user could make it first.
  std::error_code ec;
  const fs::path mine = PrivateTempFolder(ec);
  if (mine.empty()) return own;  // unusable: every push fails and is logged
  usable(mine / "Data");
  return mine / "Data";
}

fs::path TPushQueue::FileOf(int32_t uid, const char* ext) const {
  return folder_ / (std::to_string(uid) + ext);
}

void TPushQueue::Log(std::string_view text) const {
  if (log_) log_(text);
}

bool TPushQueue::AppendFrame(const fs::path& file, char kind, std::string_view payload) {
  const std::string frame = MakeFrame(kind, payload);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    Log("Очередь " + file.filename().string() + ": файл не открыт: " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0;
  size_t done = 0;
  int err = 0;
  while (done < frame.size()) {
    const ssize_t n = ::write(fd, frame.data() + done, frame.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Cut a partly written frame away at once, so the file never keeps it.
  if (err != 0 && done > 0 && sized) {
    if (::ftruncate(fd, st.st_size) != 0) {
      // The reader skips the torn frame by its checksum.
    }
  }
  ::close(fd);
  if (err != 0) {
    Log("Очередь " + file.filename().string() + ": запись не выполнена: " + std::strerror(err));
    return false;
  }
  return true;
}

bool TPushQueue::Append(int32_t uid, const TValue& record) {
  return AppendEncoded(uid, Encode(record));
}

bool TPushQueue::AppendEncoded(int32_t uid, std::string_view encoded) {
  const fs::path file = FileOf(uid, ".msg");
  std::lock_guard lock(mu_);
  return AppendFrame(file, kRecordFrame, encoded);
}

TDateTime TPushQueue::NewStamp(int32_t uid, TDateTime check) {
  std::lock_guard lock(mu_);
  return NewStampLocked(uid, check);
}

TDateTime TPushQueue::NewStampLocked(int32_t uid, TDateTime check) {
  int64_t ms = UtcNow().Ms();
  const auto it = last_stamp_.find(uid);
  if (it != last_stamp_.end()) ms = std::max(ms, it->second.Ms() + 1);
  if (check.Ms() < TDateTime::kMaxMs) ms = std::max(ms, check.Ms() + 1);
  ms = std::min(ms, TDateTime::kMaxMs);
  const TDateTime stamp = TDateTime::FromMs(ms);
  last_stamp_[uid] = stamp;
  return stamp;
}

std::optional<TPendingBatch> TPushQueue::Take(int32_t uid, TDateTime check) {
  std::optional<TEncodedBatch> encoded = TakeEncoded(uid, check);
  if (!encoded) return std::nullopt;
  TPendingBatch out;
  out.Check = encoded->Check;
  for (const TEncodedRecord& r : encoded->Records) out.Records.push_back(Decode(r->Plain()));
  return out;
}

bool TPushQueue::RemoveBatchLocked(int32_t uid, const fs::path& batch) {
  std::error_code ec;
  fs::remove(batch, ec);  // none is no error: a batch of references only has no file
  if (ec) {
    Log("Очередь " + batch.filename().string() + ": файл не удалён: " + ec.message());
    return false;
  }
  batch_stamp_.erase(uid);
  if (const auto it = refs_.find(uid); it != refs_.end()) {
    it->second.Batch.clear();
    if (it->second.Fresh.empty()) refs_.erase(it);
  }
  return true;
}

std::optional<TEncodedBatch> TPushQueue::TakeEncoded(int32_t uid, TDateTime check) {
  const fs::path batch = FileOf(uid, ".msgs");
  const fs::path fresh = FileOf(uid, ".msg");
  std::error_code ec;
  TParsed parsed;
  TEncodedBatch out;
  std::lock_guard lock(mu_);
  auto load = [&] {
    std::string data;
    if (!ReadFile(batch, data)) {
      Log("Очередь " + batch.filename().string() + ": файл не прочитан");
      return false;
    }
    parsed = ParseQueue(data);
    if (parsed.Damaged > 0)
      Log("Очередь " + batch.filename().string() +
          ": пропущено повреждённых записей: " + std::to_string(parsed.Damaged));
    return true;
  };
  auto batch_refs = [&]() -> std::vector<TRef>* {
    const auto it = refs_.find(uid);
    return it == refs_.end() ? nullptr : &it->second.Batch;
  };

  bool resend = false;
  const auto known = batch_stamp_.find(uid);
  if (known != batch_stamp_.end() && known->second <= check) {
    // Confirmed: the batch goes without being read again.
    if (!RemoveBatchLocked(uid, batch)) return std::nullopt;
  } else if (fs::exists(batch, ec)) {
    // A batch that cannot be read now stays for a later poll.
    if (!load()) return std::nullopt;
    if (parsed.Stamp) {
      TDateTime& last = last_stamp_[uid];
      if (*parsed.Stamp > last) last = *parsed.Stamp;
    } else {
      // Moved but not yet stamped when the program stopped: it was never handed out.
      parsed.Stamp = NewStampLocked(uid, check);
      AppendFrame(batch, kStampFrame, Encode(TValue(*parsed.Stamp)));
    }
    const std::vector<TRef>* refs = batch_refs();
    resend = *parsed.Stamp > check && (!parsed.Items.empty() || (refs && !refs->empty()));
    if (resend) {
      batch_stamp_[uid] = *parsed.Stamp;
    } else if (!RemoveBatchLocked(uid, batch)) {
      return std::nullopt;
    }
  } else if (known != batch_stamp_.end()) {
    // A batch of references only, not confirmed yet; a sign-in may have dropped them since.
    const std::vector<TRef>* refs = batch_refs();
    resend = refs && !refs->empty();
    if (resend)
      parsed.Stamp = known->second;
    else
      batch_stamp_.erase(known);
  }

  if (!resend) {
    const auto refs = refs_.find(uid);
    const bool has_refs = refs != refs_.end() && !refs->second.Fresh.empty();
    const bool has_file = fs::exists(fresh, ec);
    if (!has_file && !has_refs) return std::nullopt;
    if (has_file) {
      fs::rename(fresh, batch, ec);
      if (ec) {
        Log("Очередь " + fresh.filename().string() + ": файл не переименован: " + ec.message());
        return std::nullopt;
      }
    }
    // The references of ".msg" now belong to the batch, at the same places.
    if (has_refs) refs->second.Batch = std::exchange(refs->second.Fresh, {});
    const TDateTime stamp = NewStampLocked(uid, check);
    batch_stamp_[uid] = stamp;
    if (has_file) {
      AppendFrame(batch, kStampFrame, Encode(TValue(stamp)));
      // Kept as the batch: the next poll reads it again.
      if (!load()) return std::nullopt;
    }
    if (parsed.Items.empty() && !has_refs) {
      RemoveBatchLocked(uid, batch);
      return std::nullopt;
    }
    parsed.Stamp = stamp;
  }

  // The records of the file and the references, each in its place.
  const std::vector<TRef> none;
  const std::vector<TRef>* refs_ptr = batch_refs();
  const std::vector<TRef>& refs = refs_ptr ? *refs_ptr : none;
  out.Check = *parsed.Stamp;
  out.Records.reserve(parsed.Items.size() + refs.size());
  auto ref = refs.begin();
  for (TItem& item : parsed.Items) {
    for (; ref != refs.end() && ref->At <= item.At; ++ref) out.Records.push_back(ref->Payload);
    out.Records.push_back(std::move(item.Record));
  }
  for (; ref != refs.end(); ++ref) out.Records.push_back(ref->Payload);
  return out;
}

}  // namespace talvenor::store
