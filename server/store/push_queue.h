#pragma once
// The per-user push queues: "<UID>.msg" collects new pushes, "<UID>.msgs" is the batch being
// delivered (the former ".msg", moved). Every record is one frame: a 12-byte header (magic
// "TVQ", kind, payload length, CRC-32) and the record in the value codec. A frame torn by a
// crash in the middle of an append is found by its length or checksum and skipped; reading
// goes on at the next intact frame, so records before and after it are kept.
//
// Each batch carries a stamp frame with its batch time. Batch times are strictly increasing
// per user and later than the check the client last sent, so a batch made right after the
// client confirmed the previous one can never pass for confirmed.
//
// Shared pushes. A push that goes to many users (a whole table) is kept once, in memory, and
// so is each recipient's reference to it: the reference holds its place in the queue as the
// size ".msg" had when it was queued, so a table push costs the disk nothing, however many
// recipients it has. A newer reference of the same key (the table) among a user's references
// not handed out yet supersedes the older one, at the newer one's place. A batch carries the
// records of ".msgs" and the references moved with it, merged by place; an unconfirmed batch
// is handed out again with the same references. References do not outlive the queue object:
// they only ever carry tables, which a client gets whole and current whenever it signs in
// after a restart (and a user's sign-in drops the references queued for it before).
//
// Batches are handed out encoded, record by record, so that a large record (a table) is
// never decoded only to be encoded again for the answer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/datetime.h"
#include "common/value.h"
#include "server/store/push_records.h"
#include "server/store/store_log.h"

namespace talvenor::store {

struct TPendingBatch {
  TArray Records;   // in the order they were queued
  TDateTime Check;  // the batch time; the client sends it back to confirm the batch
};

struct TEncodedBatch {
  std::vector<TEncodedRecord> Records;
  TDateTime Check;
};

class TPushQueue;

// A push stored once for many recipients (TPushQueue::StoreShared): the encoded record and
// the key that a newer push supersedes it by. The queues that refer to it share the record.
class TSharedPush {
 public:
  TSharedPush() = default;
  explicit operator bool() const { return payload_ != nullptr; }
  const std::string& Key() const { return key_; }

 private:
  friend class TPushQueue;
  std::string key_;
  TEncodedRecord payload_;
};

class TPushQueue {
 public:
  TPushQueue(std::filesystem::path folder, TStoreLog log);

  // "Data" in the program folder, or "Data" in this user's private folder in the temporary
  // folder (common/private_folder.h) when the first cannot be made or written; made 0700
  // when missing. When neither can be had, the first: every push then fails and is logged
  // rather than lands where others could read it.
  static std::filesystem::path ChooseDataFolder(const std::filesystem::path& program_folder);

  const std::filesystem::path& Folder() const { return folder_; }

  // Appends the record to the user's ".msg". False (and logged) when it could not be
  // written; a failed append leaves the file as it was.
  bool Append(int32_t uid, const TValue& record);
  // The same with the record already encoded (one encoding for many recipients).
  bool AppendEncoded(int32_t uid, std::string_view encoded);

  // Keeps the encoded push once. `key` names what a newer push of the same kind supersedes
  // (the table's name).
  TSharedPush StoreShared(std::string_view key, std::string encoded);
  // Queues a reference to the shared push for the user, after everything in ".msg" now,
  // superseding an earlier reference of the same key not handed out yet. Writes nothing.
  // False for an empty handle.
  bool AppendShared(int32_t uid, const TSharedPush& push);
  // The user signs in and gets every table anew: the shared pushes queued for it so far are
  // skipped.
  void DropShared(int32_t uid);

  // The batch to hand out: the unconfirmed ".msgs" again, or a new one made from ".msg".
  // A ".msgs" whose time is not later than `check` is confirmed and deleted first.
  std::optional<TEncodedBatch> TakeEncoded(int32_t uid, TDateTime check);
  // The same, decoded.
  std::optional<TPendingBatch> Take(int32_t uid, TDateTime check);

  // A batch time for an answer that carries nothing from the files: later than `check` and
  // than every batch time of the user so far.
  TDateTime NewStamp(int32_t uid, TDateTime check);

  // A deleted user's queue: its files and everything kept for it go.
  void RemoveUser(int32_t uid);

  size_t SharedCount() const;  // shared pushes kept now

 private:
  // A reference to a shared push, placed before the frame that starts at byte `At` of the
  // queue file it belongs to (".msg", and ".msgs" once moved there).
  struct TRef {
    uint64_t At = 0;
    std::string Key;
    TEncodedRecord Payload;
  };
  struct TUserRefs {
    std::vector<TRef> Fresh;  // belong to ".msg"
    std::vector<TRef> Batch;  // belong to the batch handed out (".msgs", or none)
  };
  std::filesystem::path FileOf(int32_t uid, const char* ext) const;
  TDateTime NewStampLocked(int32_t uid, TDateTime check);
  bool AppendFrame(const std::filesystem::path& file, char kind, std::string_view payload);
  bool RemoveBatchLocked(int32_t uid, const std::filesystem::path& batch);
  void Log(std::string_view text) const;

  const std::filesystem::path folder_;
  const TStoreLog log_;
  mutable std::mutex mu_;  // the queue lock: guards the files and everything below
  std::unordered_map<int32_t, TDateTime> last_stamp_;
  // The stamp of each batch made or read by this queue, so that confirming it needs no read.
  std::unordered_map<int32_t, TDateTime> batch_stamp_;
  std::unordered_map<int32_t, TUserRefs> refs_;
  // The shared pushes made, to count those still alive.
  mutable std::vector<std::weak_ptr<const net::TEncodedPart>> made_;
};

}  // namespace talvenor::store
