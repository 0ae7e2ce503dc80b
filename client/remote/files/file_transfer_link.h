#pragma once
// One peer's link to the file transfer module: the notices the module gives about that
// peer (connection, sending and receiving progress, listings, failures) and the operations
// a window calls for it. TPFileTransferUI builds the progress figures on it.
//
// Threads: notices run on the portal client's network thread (receive or put strand);
// the operations may be called from any thread. A link is a shared object; the module
// holds the registered ones.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/value.h"

namespace talvenor::remote {

class TPFileTransfer;

class TAbsPFileTransferUI : public std::enable_shared_from_this<TAbsPFileTransferUI> {
 public:
  TAbsPFileTransferUI() = default;
  virtual ~TAbsPFileTransferUI() = default;
  TAbsPFileTransferUI(const TAbsPFileTransferUI&) = delete;
  TAbsPFileTransferUI& operator=(const TAbsPFileTransferUI&) = delete;

  // Linking registers the link under its UserName, which must be set first ("Set
  // "UserName" before linking to PFileTransfer" otherwise); a second link for the same user
  // unlinks the first. Null unlinks.
  std::shared_ptr<TPFileTransfer> Module() const;
  void SetModule(const std::shared_ptr<TPFileTransfer>& module);
  std::string UserName() const;
  // Changing it while linked registers the link anew; clearing it while linked is refused
  // ("Can not clear "UserName" while linked to PFileTransfer").
  void SetUserName(const std::string& user);

  // --- notices, in slot order ---
  virtual void Call_LogOut() = 0;
  virtual void Call_Error() = 0;
  virtual void Call_Init() = 0;
  virtual void Call_Open() = 0;
  virtual void Call_Close() = 0;
  virtual void Call_SendStart(const std::string& item, const std::string& folder, int64_t size) = 0;
  virtual void Call_Send(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_SendUpdate() = 0;
  virtual void Call_SendStop(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_SendCancel(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_RecvStart(const std::string& item, const std::string& folder, int64_t size) = 0;
  virtual void Call_Recv(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_RecvStop(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_RecvCancel(const std::string& item, const std::string& folder, int64_t bytes) = 0;
  virtual void Call_CallReceived(const TRecord& params) = 0;
  virtual void Call_FileList(const std::string& folder, const TDataSet& data) = 0;
  // Something failed or was refused, here or at the peer: `op` the message or command
  // ("putfile", "file", "list", "del", ...), `file` what it named, `text` why.
  virtual void Call_Failure(const std::string& op, const std::string& file,
                            const std::string& text) = 0;

  // --- operations for this link's peer; nothing happens without a module or a user ---
  void Open();
  void Close();
  // Unregisters the link and closes its connection. False while a notice still runs on
  // it: the link then gets its log-out notice as soon as that notice ends.
  bool CloseAndClear();
  // The entry point for files dropped on a window: each full path with `tofolder` (empty:
  // the peer's inbox).
  void Send(const std::string& file, const std::string& tofolder);
  void Fetch(const std::string& file, const std::string& tofolder);
  void Cancel_Send(const std::string& file, const std::string& tofolder);
  void Cancel_Fetch(const std::string& file, const std::string& tofolder);
  void Call(const TRecord& data);
  void GetFileList(const std::string& folder, const std::string& mask = "");
  void Cmd_NewFolder(const std::string& folder);
  void Cmd_FileRename(const std::string& file, const std::string& new_name);
  void Cmd_FileDelete(const std::string& file);
  void Cmd_FileMove(const std::string& file, const std::string& new_name);
  void Cmd_Execute(const std::string& file, const std::string& params);

  // The module marks a notice under way (so CloseAndClear can wait for it).
  void BeginUse() { ++uses_; }
  void EndUse();
  bool Cleared() const { return cleared_.load(); }

 private:
  friend class TPFileTransfer;
  void Unregistered();

  mutable std::mutex link_mu_;
  std::weak_ptr<TPFileTransfer> module_;
  std::string user_;
  std::atomic<int> uses_{0};
  std::atomic<bool> cleared_{false};
};

}  // namespace talvenor::remote
