#pragma once
// The sending side's items: announced to a peer (prepared), accepted by it (sending), cut
// into chunks a pass at a time. The most recently accepted item goes first, and an item's
// files go out from its last row to its first. A pass puts at most the budget of file
// bytes into the next "Put" and gathers small files until half of it is spent.
//
// Each file is read chunk by chunk (opened, read, closed), and its SHA-256 grows as it
// goes; its last message carries the sum, or an error when the file changed, shrank or
// could not be read, so that the receiver never takes a file that is not what was here.
//
// Threads: not thread-safe; the module calls it under its lock.

#include <time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/remote/files/file_digest.h"
#include "client/remote/files/item_scan.h"
#include "common/value.h"

namespace talvenor::remote {

struct TSendRow {
  TScanRow Scan;
  int64_t Sent = 0;
  bool Seen = false;  // size and date taken from the open file
  int64_t SeenSize = 0;
  timespec SeenTime{};
  TSha256 Sum;
};

struct TSendItem {
  std::string User;  // as given
  std::string Path;  // the item name
  std::string Folder;
  std::string To;
  std::vector<TSendRow> Rows;
  int64_t Size = 0;
  bool Start = false;
  int64_t Left() const;
};

// What one pass produced, to send and tell outside the module lock.
struct TSendStart {
  std::string User, Item, Folder;
  int64_t Size = 0;
};
struct TSendChunk {
  std::string User;
  TFunction Message;
  std::string Item, Folder;
  int64_t Bytes = 0;
  bool ItemDone = false;
  std::string Error;  // a file that could not be sent whole
};
struct TSendPass {
  std::vector<TSendStart> Starts;
  std::vector<TSendChunk> Chunks;
};
struct TSendCancelled {
  std::string User, Item, Folder;
  int64_t Left = 0;
};

class TFileSendQueue {
 public:
  // Announces an item; returns its id.
  int Prepare(std::shared_ptr<TSendItem> item);
  // The prepared item `id` of `user` when its name is `path`, else null.
  std::shared_ptr<TSendItem> Prepared(const std::string& user, int id, const std::string& path) const;
  // Moves it to the sending items; false when it is no longer prepared.
  bool Accept(const std::string& user, int id, const std::string& path);
  bool Active() const { return senders_ > 0; }
  size_t PreparedCount(const std::string& user) const;

  // Continues rows from the part files the receiver holds ("name", "at", "sum"), where
  // the first "at" bytes here have that sum. Reads files: call it outside the module lock
  // on an item not yet accepted.
  static void ApplyHeld(TSendItem& item, const TDataSet& have);

  // One pass: up to `max_bytes` of file data, stopping when less than `min_bytes` is left
  // of the budget or of its half.
  TSendPass Pass(int64_t min_bytes, int64_t max_bytes);
  // Users that got data since the last call.
  std::vector<std::string> TakeUpdates();

  // Stops the user's items named `path` (in `folder` when not empty).
  std::vector<TSendCancelled> Cancel(const std::string& user, const std::string& path,
                                     const std::string& folder);
  void DropUser(const std::string& user);
  void Clear();

 private:
  bool NextChunk(int64_t budget, TSendChunk& out);
  std::map<std::string, std::vector<std::shared_ptr<TSendItem>>> prepare_;  // by upper-cased user
  std::vector<std::shared_ptr<TSendItem>> sending_;
  std::map<std::string, std::string> updates_;  // upper-cased → as given
  int senders_ = 0;
};

}  // namespace talvenor::remote
