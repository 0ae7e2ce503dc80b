#pragma once
// The receiving end of the items peers send: every file is made beneath the item's target
// folder and nowhere else (platform/beneath_folder.h), first as a hidden part file beside
// its place, and put in place only when all of it arrived and the SHA-256 the sender read
// matches. A file that changed or shrank while it was sent, a wrong sum, or too much data
// keeps the old file and fails the row. A part file left by a broken connection or a
// cancel stays, so that sending the item again continues from it; part files older than a
// day are removed.
//
// Threads: one receiver belongs to one module and is called under that module's lock.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "client/remote/files/file_digest.h"
#include "common/value.h"
#include "platform/beneath_folder.h"

namespace talvenor::remote {

// One announced item of one peer.
struct TRecvKey {
  std::string User;  // upper-cased
  std::string Path;  // the item name
  std::string To;    // the target folder as the sender gave it
  friend auto operator<=>(const TRecvKey&, const TRecvKey&) = default;
};

// A row the sender announced: its name and size (-1 for a folder row).
struct TAnnouncedRow {
  std::string Name;
  int64_t Size = -1;
};

// One "file" message as received.
struct TChunk {
  std::string Row;
  int64_t At = 0;
  std::string Data;
  bool Closing = false;  // the file's last message
  int32_t Attr = 0;
  bool HasAttr = false;
  TDateTime Age;
  std::string Sum;    // the sender's SHA-256 of the whole file
  std::string Error;  // the sender could not read it whole
  bool Stop = false;  // the item's last message
};

struct TChunkResult {
  bool Ok = true;
  std::string Error;      // why the row failed
  bool FileDone = false;  // a file or folder was put in place
  bool ItemDone = false;  // the item's last row came
};

class TFileReceiver {
 public:
  // Accepts an item into `root` (an existing absolute folder); "" or why not. `rows`: what
  // the sender announced, checked here (names, sizes, their total, the free space).
  std::string Begin(const TRecvKey& key, const std::filesystem::path& root, int64_t size,
                    const std::vector<TAnnouncedRow>& rows);
  // Rows of the item with a part file kept from an earlier try: "name", "at" (bytes held),
  // "sum" (their SHA-256), for the sender to continue from.
  TDataSet Held(const TRecvKey& key);
  bool Has(const TRecvKey& key) const { return items_.count(key) > 0; }
  TChunkResult Write(const TRecvKey& key, const TChunk& chunk);
  // Forgets an item (finished, cancelled, the peer gone); its part files stay.
  void Drop(const TRecvKey& key);
  void DropUser(const std::string& user_upper);
  void Clear() { items_.clear(); }
  // Items of the peer announced and not finished.
  size_t Pending(const std::string& user_upper) const;
  // Bytes an item still expects.
  int64_t Left(const TRecvKey& key) const;

  // Removes part files older than a day below `root` (at most `depth` folders down).
  static void RemoveStaleParts(const std::filesystem::path& root, int depth = 8);

 private:
  struct TRowState {
    int64_t Size = -1;
    int64_t Held = 0;
    bool Open = false;    // a part file is being written in this run
    bool Failed = false;  // the rest of it is dropped until its last message
    TSha256 Sum;
  };
  struct TItem {
    platform::TFd Root;
    int64_t Size = 0;
    int64_t Received = 0;
    std::map<std::string, TRowState> Rows;
  };
  TChunkResult WriteFile(TItem& item, TRowState& row, const std::vector<std::string>& parts,
                         const TChunk& chunk);
  std::map<TRecvKey, TItem> items_;
};

}  // namespace talvenor::remote
