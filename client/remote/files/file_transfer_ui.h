#pragma once
// The link with progress figures: per direction the item in hand, its bytes, the run's
// totals, speed, time left and time taken, counted from the module's notices. A window
// (or the command line) reads a snapshot of the figures when an event tells it something
// changed.
//
// Threads: notices arrive on the network thread and update the figures under the link's
// lock; the events then run on that same thread, outside the lock (a window posts to its
// own thread from there).

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "client/remote/files/file_transfer_link.h"

namespace talvenor::remote {

// One direction's figures.
struct TTransferFigures {
  std::string FileName, Folder;  // the item in hand and its folder (from, or to)
  int64_t FileBytes = 0, FileSize = 0;
  int FileCount = 0;
  bool FirstTime = false;
  int64_t StartTime = 0;  // milliseconds of a steady clock
  int64_t BytesComplete = 0, BytesPrepared = 0, BytesTotal = 0;
  int KBit = 0;
  std::string ETA, TotalTime;
  bool Running() const { return FileCount > 0 || BytesComplete != BytesTotal; }
};

// "hh:mm:ss" of `seconds`, each at least two digits.
std::string TimeText(int64_t seconds);

class TPFileTransferUI : public TAbsPFileTransferUI {
 public:
  using TEvent = std::function<void(TPFileTransferUI&)>;

  bool Active() const;
  void SetActive(bool on);
  TTransferFigures SendFigures() const;
  TTransferFigures RecvFigures() const;
  // While OnCallReceived runs; while OnFileList runs; while OnFailure runs.
  TRecord Params() const;
  std::string FolderName() const;
  TDataSet FolderData() const;
  std::string FailureOp() const, FailureFile() const, FailureText() const;

  TEvent OnInit, OnOpen, OnClose, OnError, OnLogOut, OnSendStart, OnSend, OnSendUpdate, OnSendStop,
      OnSendCancel, OnRecvStart, OnRecv, OnRecvStop, OnRecvCancel, OnCallReceived, OnFileList,
      OnFailure;

  // TAbsPFileTransferUI
  void Call_LogOut() override;
  void Call_Error() override;
  void Call_Init() override;
  void Call_Open() override;
  void Call_Close() override;
  void Call_SendStart(const std::string& item, const std::string& folder, int64_t size) override;
  void Call_Send(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_SendUpdate() override;
  void Call_SendStop(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_SendCancel(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_RecvStart(const std::string& item, const std::string& folder, int64_t size) override;
  void Call_Recv(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_RecvStop(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_RecvCancel(const std::string& item, const std::string& folder, int64_t bytes) override;
  void Call_CallReceived(const TRecord& params) override;
  void Call_FileList(const std::string& folder, const TDataSet& data) override;
  void Call_Failure(const std::string& op, const std::string& file, const std::string& text) override;

  // The clock the figures use (milliseconds); tests set their own.
  std::function<int64_t()> Clock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };

 private:
  struct TItemCount {
    int Cnt = 0;
    int64_t Size = 0, Sent = 0;
  };
  struct TSide {
    TTransferFigures F;
    std::map<std::string, TItemCount> Items;
  };
  void Raise(const TEvent& e);
  static void Reset(TSide& s) { s = TSide{}; }
  void Compute(TTransferFigures& f) const;
  void Start(TSide& s, const std::string& item, const std::string& folder, int64_t size);
  void Finish(TSide& s, const std::string& item, int64_t bytes, bool prepared);
  TSide& Recv(const std::string& item);  // checks the item was started

  mutable std::mutex mu_;
  int open_count_ = 0;
  TSide send_, recv_;
  TRecord params_;
  std::string folder_name_;
  TDataSet folder_data_;
  std::string fail_op_, fail_file_, fail_text_;
};

}  // namespace talvenor::remote
