#include "client/remote/files/file_transfer_ui.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace talvenor::remote {

std::string TimeText(int64_t s) {
  if (s < 0) s = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s % 3600) / 60), static_cast<long long>(s % 60));
  return buf;
}

bool TPFileTransferUI::Active() const {
  std::lock_guard lock(mu_);
  return open_count_ > 0;
}

void TPFileTransferUI::SetActive(bool on) {
  if (on == Active()) return;
  on ? Open() : Close();
}

void TPFileTransferUI::Compute(TTransferFigures& f) const {
  const int64_t ms = Clock() - f.StartTime;
  if (f.BytesTotal == 0 || ms <= 0) {
    f.KBit = 0;
    f.ETA.clear();
    f.TotalTime = TimeText(0);
    return;
  }
  f.KBit = static_cast<int>(std::llround(double(f.BytesComplete) * 8.0 / double(ms)));
  const double speed = double(f.BytesComplete) / (double(ms) / 1000.0);
  f.ETA = speed > 0 ? TimeText(std::llround(double(f.BytesTotal - f.BytesComplete) / speed)) : "";
  f.TotalTime = TimeText(std::llround(double(ms) / 1000.0));
}

TTransferFigures TPFileTransferUI::SendFigures() const {
  std::lock_guard lock(mu_);
  TTransferFigures f = send_.F;
  Compute(f);
  return f;
}

TTransferFigures TPFileTransferUI::RecvFigures() const {
  std::lock_guard lock(mu_);
  TTransferFigures f = recv_.F;
  Compute(f);
  return f;
}

TRecord TPFileTransferUI::Params() const {
  std::lock_guard lock(mu_);
  return params_;
}
std::string TPFileTransferUI::FolderName() const {
  std::lock_guard lock(mu_);
  return folder_name_;
}
TDataSet TPFileTransferUI::FolderData() const {
  std::lock_guard lock(mu_);
  return folder_data_;
}
std::string TPFileTransferUI::FailureOp() const {
  std::lock_guard lock(mu_);
  return fail_op_;
}
std::string TPFileTransferUI::FailureFile() const {
  std::lock_guard lock(mu_);
  return fail_file_;
}
std::string TPFileTransferUI::FailureText() const {
  std::lock_guard lock(mu_);
  return fail_text_;
}

void TPFileTransferUI::Raise(const TEvent& e) {
  if (e) e(*this);
}

void TPFileTransferUI::Call_LogOut() {
  {
    std::lock_guard lock(mu_);
    open_count_ = 0;
    Reset(send_);
    Reset(recv_);
  }
  Raise(OnLogOut);
}

void TPFileTransferUI::Call_Error() {
  {
    std::lock_guard lock(mu_);
    open_count_ = 0;
    Reset(send_);
    Reset(recv_);
  }
  Raise(OnError);
}

void TPFileTransferUI::Call_Init() {
  {
    std::lock_guard lock(mu_);
    Reset(send_);
    Reset(recv_);
  }
  Raise(OnInit);
}

void TPFileTransferUI::Call_Open() {
  bool first = false;
  {
    std::lock_guard lock(mu_);
    first = ++open_count_ == 1;
  }
  if (first) Raise(OnOpen);
}

void TPFileTransferUI::Call_Close() {
  bool last = false;
  {
    std::lock_guard lock(mu_);
    if (open_count_ > 0 && --open_count_ == 0) {
      Reset(send_);
      Reset(recv_);
      last = true;
    }
  }
  if (last) Raise(OnClose);
}

void TPFileTransferUI::Start(TSide& s, const std::string& item, const std::string& folder,
                             int64_t size) {
  if (item.empty()) throw std::runtime_error("Folder undefined");
  if (s.Items.empty() && s.F.FileCount == 0) {
    s.F.StartTime = Clock();
    s.F.FirstTime = true;
  }
  ++s.F.FileCount;
  TItemCount& c = s.Items[item];
  ++c.Cnt;
  c.Size += size;
  s.F.BytesTotal += size;
  s.F.FileBytes = 0;
  s.F.FileSize = size;
  s.F.FileName = item;
  s.F.Folder = folder;
}

void TPFileTransferUI::Finish(TSide& s, const std::string& item, int64_t bytes, bool prepared) {
  if (item.empty()) throw std::runtime_error("Folder undefined");
  if (s.F.FileCount > 0) --s.F.FileCount;
  (prepared ? s.F.BytesPrepared : s.F.BytesComplete) += bytes;
  auto it = s.Items.find(item);
  if (it == s.Items.end()) return;
  if (--it->second.Cnt <= 0) {
    it->second.Sent += bytes;
    s.F.FileBytes = s.F.FileSize = it->second.Sent;
    s.F.BytesTotal += it->second.Sent - it->second.Size;
    s.Items.erase(it);
  }
}

void TPFileTransferUI::Call_SendStart(const std::string& item, const std::string& folder,
                                      int64_t size) {
  {
    std::lock_guard lock(mu_);
    Start(send_, item, folder, size);
  }
  Raise(OnSendStart);
  std::lock_guard lock(mu_);
  send_.F.FirstTime = false;
}

void TPFileTransferUI::Call_Send(const std::string& item, const std::string& folder,
                                 int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    if (item.empty()) throw std::runtime_error("Folder undefined");
    send_.F.BytesPrepared += bytes;
    TItemCount& c = send_.Items[item];
    c.Sent += bytes;
    send_.F.FileBytes = c.Sent;
    send_.F.FileSize = c.Size;
    send_.F.FileName = item;
    send_.F.Folder = folder;
  }
  Raise(OnSend);
}

void TPFileTransferUI::Call_SendUpdate() {
  {
    std::lock_guard lock(mu_);
    send_.F.BytesComplete = send_.F.BytesPrepared;
  }
  Raise(OnSendUpdate);
  std::lock_guard lock(mu_);
  if (send_.Items.empty()) Reset(send_);
}

void TPFileTransferUI::Call_SendStop(const std::string& item, const std::string&, int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    Finish(send_, item, bytes, true);
  }
  Raise(OnSendStop);
}

void TPFileTransferUI::Call_SendCancel(const std::string& item, const std::string&,
                                       int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    Finish(send_, item, bytes, true);
  }
  Raise(OnSendCancel);
}

TPFileTransferUI::TSide& TPFileTransferUI::Recv(const std::string& item) {
  if (item.empty()) throw std::runtime_error("Folder undefined");
  if (!recv_.Items.count(item))
    throw std::runtime_error("File \"" + item + "\" not initialized for upload.");
  return recv_;
}

void TPFileTransferUI::Call_RecvStart(const std::string& item, const std::string& folder,
                                      int64_t size) {
  {
    std::lock_guard lock(mu_);
    Start(recv_, item, folder, size);
  }
  Raise(OnRecvStart);
  std::lock_guard lock(mu_);
  recv_.F.FirstTime = false;
}

void TPFileTransferUI::Call_Recv(const std::string& item, const std::string& folder,
                                 int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    TSide& s = Recv(item);
    s.F.BytesComplete += bytes;
    TItemCount& c = s.Items[item];
    c.Sent += bytes;
    s.F.FileBytes = c.Sent;
    s.F.FileSize = c.Size;
    s.F.FileName = item;
    s.F.Folder = folder;
  }
  Raise(OnRecv);
}

void TPFileTransferUI::Call_RecvStop(const std::string& item, const std::string&, int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    Finish(Recv(item), item, bytes, false);
  }
  Raise(OnRecvStop);
  std::lock_guard lock(mu_);
  if (recv_.Items.empty()) Reset(recv_);
}

void TPFileTransferUI::Call_RecvCancel(const std::string& item, const std::string&,
                                       int64_t bytes) {
  {
    std::lock_guard lock(mu_);
    Finish(Recv(item), item, bytes, false);
  }
  Raise(OnRecvCancel);
  std::lock_guard lock(mu_);
  if (recv_.Items.empty()) Reset(recv_);
}

void TPFileTransferUI::Call_CallReceived(const TRecord& params) {
  {
    std::lock_guard lock(mu_);
    params_ = params;
  }
  Raise(OnCallReceived);
}

void TPFileTransferUI::Call_FileList(const std::string& folder, const TDataSet& data) {
  {
    std::lock_guard lock(mu_);
    folder_name_ = folder;
    folder_data_ = data;
  }
  Raise(OnFileList);
}

void TPFileTransferUI::Call_Failure(const std::string& op, const std::string& file,
                                    const std::string& text) {
  {
    std::lock_guard lock(mu_);
    fail_op_ = op;
    fail_file_ = file;
    fail_text_ = text;
  }
  Raise(OnFailure);
}

}  // namespace talvenor::remote
