#include "client/remote/files/ui/file_windows.h"

#include <QMessageBox>

#include "common/text.h"

namespace talvenor::remote {

TFileWindows::TFileWindows(std::shared_ptr<TPFileTransfer> module, net::TExecutor ui,
                           std::function<bool()> may_browse, QObject* parent)
    : QObject(parent), module_(std::move(module)), ui_(std::move(ui)), may_browse_(std::move(may_browse)) {
  // Asked on the network thread; `this` lives as long as the hook is set (the destructor
  // clears it first).
  module_->OnNewUI = [this](const std::string& user) { return NewUI(user); };
}

TFileWindows::~TFileWindows() {
  module_->OnNewUI = nullptr;
  *alive_ = false;
  for (auto& [user, w] : windows_)
    if (w) w->close();
}

std::shared_ptr<TAbsPFileTransferUI> TFileWindows::NewUI(const std::string& user) {
  auto link = std::make_shared<TPFileTransferUI>();
  link->SetUserName(user);
  ui_([this, alive = std::weak_ptr<bool>(alive_), link] {
    if (alive.lock()) MakeWindow(link);
  });
  return link;
}

void TFileWindows::MakeWindow(std::shared_ptr<TPFileTransferUI> link) {
  const std::string upper = UpperCase(link->UserName());
  bool explore = false;
  {
    std::lock_guard lock(mu_);
    explore = explore_.erase(upper) > 0;
  }
  try {
    if (auto& old = windows_[upper]; old && old->UI() != link) old->close();
    auto* w = new TrdFileTransfer(link, ui_, may_browse_ && may_browse_());
    windows_[upper] = w;
    w->SetAutoExplore(explore);
    w->show();
    w->raise();
    w->activateWindow();
    if (explore && link->Active()) w->Explore();
  } catch (const std::exception&) {
    QMessageBox::critical(nullptr, QStringLiteral("Talvenor Host"), QStringLiteral("Ошибка запуска файлового менеджера"));
  }
}

void TFileWindows::OpenFileManager(const std::string& login) {
  if (login.empty()) return;
  if (TrdFileTransfer* w = Window(login); w && module_->Connected(login)) {
    w->showNormal();
    w->Explore();
    return;
  }
  {
    std::lock_guard lock(mu_);
    explore_.insert(UpperCase(login));
  }
  module_->Open(login);
}

void TFileWindows::SendFiles(const std::string& login, const std::vector<std::string>& paths) {
  for (const std::string& p : paths) module_->Send(login, p, "");
}

TrdFileTransfer* TFileWindows::Window(const std::string& login) const {
  const auto it = windows_.find(UpperCase(login));
  return it == windows_.end() ? nullptr : it->second.data();
}

}  // namespace talvenor::remote
