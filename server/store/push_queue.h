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

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/datetime.h"
#include "common/value.h"
#include "server/store/store_log.h"

namespace talvenor::store {

struct TPendingBatch {
  TArray Records;   // in the order they were queued
  TDateTime Check;  // the batch time; the client sends it back to confirm the batch
};

class TPushQueue {
 public:
  TPushQueue(std::filesystem::path folder, TStoreLog log);

  // "Data" in the program folder, or "Data" in the temporary folder when the first cannot be
  // made or written; made when missing.
  static std::filesystem::path ChooseDataFolder(const std::filesystem::path& program_folder);

  const std::filesystem::path& Folder() const { return folder_; }

  // Appends the record to the user's ".msg". False (and logged) when it could not be
  // written; a failed append leaves the file as it was.
  bool Append(int32_t uid, const TValue& record);
  // The same with the record already encoded (one encoding for many recipients).
  bool AppendEncoded(int32_t uid, std::string_view encoded);

  // The batch to hand out: the unconfirmed ".msgs" again, or a new one made from ".msg".
  // A ".msgs" whose time is not later than `check` is confirmed and deleted first.
  std::optional<TPendingBatch> Take(int32_t uid, TDateTime check);

 private:
  std::filesystem::path FileOf(int32_t uid, const char* ext) const;
  TDateTime NewStamp(int32_t uid, TDateTime check);
  bool AppendFrame(const std::filesystem::path& file, char kind, std::string_view payload);
  void Log(std::string_view text) const;

  const std::filesystem::path folder_;
  const TStoreLog log_;
  std::mutex mu_;  // the queue lock: guards the files and last_stamp_
  std::unordered_map<int32_t, TDateTime> last_stamp_;
};

}  // namespace talvenor::store
