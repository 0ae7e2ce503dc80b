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
constexpr char kSharedFrame = 'T';  // a reference to a shared push: [key, name, number]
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

// A record (encoded), or a reference to a shared push (Key and Name set).
struct TItem {
  TEncodedRecord Record;
  std::string Key, Name;
  uint64_t Number = 0;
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
      } else if (h[3] == kSharedFrame) {
        const TArray& ref = v.AsArray();
        if (ref.size() != 3) throw TValueError("a shared reference has three parts");
        out.Items.push_back({nullptr, ref[0].AsText(), ref[1].AsText(),
                             static_cast<uint64_t>(ref[2].AsLargeInt())});
      } else {
        out.Items.push_back({std::make_shared<const std::string>(payload), {}, {}, 0});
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

// Drops every shared reference that a later one of the same key supersedes.
void DropSuperseded(std::vector<TItem>& items) {
  std::unordered_map<std::string, size_t> last;
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].Name.empty()) last[items[i].Key] = i;
  size_t i = 0;
  std::erase_if(items, [&](const TItem& it) {
    const size_t at = i++;
    return !it.Name.empty() && last[it.Key] != at;
  });
}

std::string Generation() {
  return std::to_string(UtcNow().Ms()) + "-" + std::to_string(::getpid());
}

}  // namespace

// --- TSharedPush -------------------------------------------------------------------------

TSharedPush::TSharedPush(TSharedPush&& o) noexcept
    : queue_(std::exchange(o.queue_, nullptr)),
      key_(std::move(o.key_)),
      name_(std::move(o.name_)) {}

TSharedPush& TSharedPush::operator=(TSharedPush&& o) noexcept {
  if (this != &o) {
    if (queue_) queue_->Release(name_);
    queue_ = std::exchange(o.queue_, nullptr);
    key_ = std::move(o.key_);
    name_ = std::move(o.name_);
  }
  return *this;
}

TSharedPush::~TSharedPush() {
  if (queue_) queue_->Release(name_);
}

// --- TPushQueue --------------------------------------------------------------------------

TPushQueue::TPushQueue(fs::path folder, TStoreLog log)
    : folder_(std::move(folder)), log_(std::move(log)), generation_(Generation()) {}

size_t TPushQueue::SharedCount() const {
  std::lock_guard lock(mu_);
  return shared_.size();
}

TSharedPush TPushQueue::StoreShared(std::string_view key, std::string encoded) {
  auto payload = std::make_shared<const std::string>(std::move(encoded));
  TSharedPush push;
  push.queue_ = this;
  push.key_ = key;
  std::lock_guard lock(mu_);
  push.name_ = generation_ + "-" + std::to_string(++shared_made_);
  shared_[push.name_] = TShared{1, std::move(payload)};  // the handle's reference
  return push;
}

bool TPushQueue::AppendShared(int32_t uid, const TSharedPush& push) {
  if (!push) return false;
  const fs::path file = FileOf(uid, ".msg");
  std::lock_guard lock(mu_);
  // Numbered by the same count as the pushes, so that DropShared knows what came before.
  const auto number = static_cast<int64_t>(++shared_made_);
  if (!AppendFrame(file, kSharedFrame, Encode(TArray{push.Key(), push.Name(), number})))
    return false;
  ++shared_[push.Name()].Refs;
  std::string& slot = fresh_refs_[uid][push.Key()];
  if (!slot.empty()) ReleaseLocked(slot);  // superseded: the batch will skip it
  slot = push.Name();
  return true;
}

void TPushQueue::DropShared(int32_t uid) {
  std::lock_guard lock(mu_);
  dropped_upto_[uid] = shared_made_;
  if (const auto it = fresh_refs_.find(uid); it != fresh_refs_.end()) {
    for (const auto& [key, name] : it->second) ReleaseLocked(name);
    fresh_refs_.erase(it);
  }
  ReleaseBatchLocked(uid);
}

void TPushQueue::Release(const std::string& name) {
  std::lock_guard lock(mu_);
  ReleaseLocked(name);
}

void TPushQueue::ReleaseLocked(const std::string& name) {
  const auto it = shared_.find(name);
  if (it != shared_.end() && --it->second.Refs <= 0) shared_.erase(it);
}

void TPushQueue::ReleaseBatchLocked(int32_t uid) {
  const auto it = batch_refs_.find(uid);
  if (it == batch_refs_.end()) return;
  for (const std::string& name : it->second) ReleaseLocked(name);
  batch_refs_.erase(it);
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
  for (const TEncodedRecord& r : encoded->Records) out.Records.push_back(Decode(*r));
  return out;
}

std::optional<TEncodedBatch> TPushQueue::TakeEncoded(int32_t uid, TDateTime check) {
  const fs::path batch = FileOf(uid, ".msgs");
  const fs::path fresh = FileOf(uid, ".msg");
  std::error_code ec;
  TParsed parsed;
  TEncodedBatch out;
  {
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

    bool resend = false;
    const auto known = batch_stamp_.find(uid);
    if (known != batch_stamp_.end() && known->second <= check) {
      // Confirmed: the batch goes without being read again.
      fs::remove(batch, ec);
      if (ec) {
        Log("Очередь " + batch.filename().string() + ": файл не удалён: " + ec.message());
        return std::nullopt;
      }
      batch_stamp_.erase(known);
      ReleaseBatchLocked(uid);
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
      resend = *parsed.Stamp > check && !parsed.Items.empty();
      if (resend) {
        batch_stamp_[uid] = *parsed.Stamp;
      } else {
        fs::remove(batch, ec);
        if (ec) {
          Log("Очередь " + batch.filename().string() + ": файл не удалён: " + ec.message());
          return std::nullopt;
        }
        batch_stamp_.erase(uid);
        ReleaseBatchLocked(uid);
      }
    }

    if (!resend) {
      if (!fs::exists(fresh, ec)) return std::nullopt;
      fs::rename(fresh, batch, ec);
      if (ec) {
        Log("Очередь " + fresh.filename().string() + ": файл не переименован: " + ec.message());
        return std::nullopt;
      }
      // The references of ".msg" now belong to the batch.
      std::vector<std::string>& held = batch_refs_[uid];
      if (const auto it = fresh_refs_.find(uid); it != fresh_refs_.end()) {
        for (auto& [key, name] : it->second) held.push_back(std::move(name));
        fresh_refs_.erase(it);
      }
      const TDateTime stamp = NewStampLocked(uid, check);
      AppendFrame(batch, kStampFrame, Encode(TValue(stamp)));
      if (!load() || parsed.Items.empty()) {
        fs::remove(batch, ec);
        batch_stamp_.erase(uid);
        ReleaseBatchLocked(uid);
        return std::nullopt;
      }
      parsed.Stamp = stamp;
      batch_stamp_[uid] = stamp;
    }

    // A reference the user's sign-in dropped, or one to a push of an earlier engine, is left
    // out; the batch still goes out, so that the client confirms it.
    DropSuperseded(parsed.Items);
    const uint64_t dropped = dropped_upto_.contains(uid) ? dropped_upto_[uid] : 0;
    out.Check = *parsed.Stamp;
    out.Records.reserve(parsed.Items.size());
    for (TItem& item : parsed.Items) {
      if (item.Name.empty()) {
        out.Records.push_back(std::move(item.Record));
      } else if (const auto it = shared_.find(item.Name);
                 it != shared_.end() && item.Number > dropped) {
        out.Records.push_back(it->second.Payload);
      }
    }
  }
  return out;
}

}  // namespace talvenor::store
