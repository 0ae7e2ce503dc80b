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
// each recipient's queue gets a small reference frame naming it and its key (the table). A
// newer reference of the same key in a user's ".msg" supersedes the older one: the batch
// hands out the newest only, where the newest stands. A shared push is let go once no queue
// refers to it any more. Shared pushes do not outlive the engine, and references to them are
// skipped afterwards: they only ever carry tables, which a client gets whole and current
// whenever it signs in (so a user's sign-in also drops the references queued for it before).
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
#include "server/store/store_log.h"

namespace talvenor::store {

struct TPendingBatch {
  TArray Records;   // in the order they were queued
  TDateTime Check;  // the batch time; the client sends it back to confirm the batch
};

// One record, encoded; shared by all batches that carry it.
using TEncodedRecord = std::shared_ptr<const std::string>;

struct TEncodedBatch {
  std::vector<TEncodedRecord> Records;
  TDateTime Check;
};

class TPushQueue;

// A push stored once for many recipients (TPushQueue::StoreShared). The handle keeps the
// push while the caller hands out references; it must not outlive its queue.
class TSharedPush {
 public:
  TSharedPush() = default;
  TSharedPush(TSharedPush&& o) noexcept;
  TSharedPush& operator=(TSharedPush&& o) noexcept;
  ~TSharedPush();
  explicit operator bool() const { return queue_ != nullptr; }
  const std::string& Key() const { return key_; }
  const std::string& Name() const { return name_; }

 private:
  friend class TPushQueue;
  TPushQueue* queue_ = nullptr;
  std::string key_, name_;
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
  // Appends a reference to the shared push to the user's ".msg", superseding an earlier
  // reference of the same key there. False (and logged) when it could not be written.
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

  size_t SharedCount() const;  // shared pushes kept now

 private:
  friend class TSharedPush;
  struct TShared {
    int Refs = 0;  // references in queues, and the creator's handle
    TEncodedRecord Payload;
  };
  std::filesystem::path FileOf(int32_t uid, const char* ext) const;
  TDateTime NewStampLocked(int32_t uid, TDateTime check);
  bool AppendFrame(const std::filesystem::path& file, char kind, std::string_view payload);
  void ReleaseLocked(const std::string& name);
  void Release(const std::string& name);
  void ReleaseBatchLocked(int32_t uid);
  void Log(std::string_view text) const;

  const std::filesystem::path folder_;
  const TStoreLog log_;
  const std::string generation_;  // names this queue's shared pushes apart from older ones
  mutable std::mutex mu_;         // the queue lock: guards the files and everything below
  std::unordered_map<int32_t, TDateTime> last_stamp_;
  // The stamp of each ".msgs" made or read by this queue, so that confirming it needs no read.
  std::unordered_map<int32_t, TDateTime> batch_stamp_;
  uint64_t shared_made_ = 0;
  std::unordered_map<std::string, TShared> shared_;  // by name
  // Per user: the shared push each key refers to in ".msg", and those ".msgs" refers to.
  std::unordered_map<int32_t, std::unordered_map<std::string, std::string>> fresh_refs_;
  std::unordered_map<int32_t, std::vector<std::string>> batch_refs_;
  // Per user: references numbered up to this are skipped (DropShared).
  std::unordered_map<int32_t, uint64_t> dropped_upto_;
};

}  // namespace talvenor::store
