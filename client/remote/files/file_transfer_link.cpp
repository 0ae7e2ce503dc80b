#include "client/remote/files/file_transfer_link.h"

#include <stdexcept>

#include "client/remote/files/file_transfer.h"

namespace talvenor::remote {

std::shared_ptr<TPFileTransfer> TAbsPFileTransferUI::Module() const {
  std::lock_guard lock(link_mu_);
  return module_.lock();
}

void TAbsPFileTransferUI::SetModule(const std::shared_ptr<TPFileTransfer>& module) {
  std::shared_ptr<TPFileTransfer> old;
  std::string user;
  {
    std::lock_guard lock(link_mu_);
    old = module_.lock();
    if (old == module) return;
    if (module && user_.empty())
      throw std::runtime_error("Set \"UserName\" before linking to PFileTransfer");
    user = user_;
    module_ = module;
  }
  if (old) old->UnregisterUI(user, this);
  if (module) module->RegisterUI(user, shared_from_this());
}

std::string TAbsPFileTransferUI::UserName() const {
  std::lock_guard lock(link_mu_);
  return user_;
}

void TAbsPFileTransferUI::SetUserName(const std::string& user) {
  std::shared_ptr<TPFileTransfer> module;
  std::string old;
  {
    std::lock_guard lock(link_mu_);
    if (user == user_) return;
    module = module_.lock();
    if (module && user.empty())
      throw std::runtime_error("Can not clear \"UserName\" while linked to PFileTransfer");
    old = user_;
    user_ = user;
  }
  if (!module) return;
  module->UnregisterUI(old, this);
  module->RegisterUI(user, shared_from_this());
}

void TAbsPFileTransferUI::Unregistered() {
  std::lock_guard lock(link_mu_);
  module_.reset();
}

void TAbsPFileTransferUI::EndUse() {
  if (--uses_ == 0 && cleared_.exchange(false)) Call_LogOut();
}

bool TAbsPFileTransferUI::CloseAndClear() {
  const auto m = Module();
  const std::string user = UserName();
  if (!m || user.empty() || cleared_.load()) return true;
  m->UnregisterUI(user, this);
  m->Close(user);
  if (uses_.load() > 0) {
    cleared_ = true;
    return false;
  }
  Unregistered();
  return true;
}

#define TV_FORWARD(call)                         \
  const auto m = Module();                       \
  const std::string user = UserName();           \
  if (m && !user.empty()) m->call;

void TAbsPFileTransferUI::Open() { TV_FORWARD(Open(user)) }
void TAbsPFileTransferUI::Close() { TV_FORWARD(Close(user)) }
void TAbsPFileTransferUI::Send(const std::string& file, const std::string& to) {
  TV_FORWARD(Send(user, file, to))
}
void TAbsPFileTransferUI::Fetch(const std::string& file, const std::string& to) {
  TV_FORWARD(Fetch(user, file, to))
}
void TAbsPFileTransferUI::Cancel_Send(const std::string& file, const std::string& to) {
  TV_FORWARD(Cancel_Send(user, file, to))
}
void TAbsPFileTransferUI::Cancel_Fetch(const std::string& file, const std::string& to) {
  TV_FORWARD(Cancel_Fetch(user, file, to))
}
void TAbsPFileTransferUI::Call(const TRecord& data) { TV_FORWARD(Call(user, data)) }
void TAbsPFileTransferUI::GetFileList(const std::string& folder, const std::string& mask) {
  TV_FORWARD(GetFileList(user, folder, mask))
}
void TAbsPFileTransferUI::Cmd_NewFolder(const std::string& folder) {
  TV_FORWARD(Cmd_NewFolder(user, folder))
}
void TAbsPFileTransferUI::Cmd_FileRename(const std::string& file, const std::string& new_name) {
  TV_FORWARD(Cmd_FileRename(user, file, new_name))
}
void TAbsPFileTransferUI::Cmd_FileDelete(const std::string& file) {
  TV_FORWARD(Cmd_FileDelete(user, file))
}
void TAbsPFileTransferUI::Cmd_FileMove(const std::string& file, const std::string& new_name) {
  TV_FORWARD(Cmd_FileMove(user, file, new_name))
}
void TAbsPFileTransferUI::Cmd_Execute(const std::string& file, const std::string& params) {
  TV_FORWARD(Cmd_Execute(user, file, params))
}

#undef TV_FORWARD

}  // namespace talvenor::remote
