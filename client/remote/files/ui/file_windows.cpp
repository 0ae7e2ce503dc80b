#include "client/remote/files/ui/file_windows.h"

#include <QMessageBox>

#include "common/text.h"

namespace talvenor::remote {

TFileWindows::TFileWindows(std::shared_ptr<TPFileTransfer> module, net::TExecutor ui,
                           std::function<bool()> may_browse, QObject* parent)
    : QObject(parent), module_(std::move(module)), ui_(std::move(ui)), may_browse_(std::move(may_browse)) {
  // Asked on the network thread, where this object may be going away: the hook holds its
  // own copies, and the window is made on the UI thread only while this object lives.
  module_->SetOnNewUI([this, ui = ui_, alive = std::weak_ptr<bool>(alive_)](const std::string& user)
                          -> std::shared_ptr<TAbsPFileTransferUI> {
    auto link = std::make_shared<TPFileTransferUI>();
    link->SetUserName(user);
    ui([this, alive, link] {
      if (alive.lock()) MakeWindow(link);
    });
    return link;
  });
}

TFileWindows::~TFileWindows() {
  module_->SetOnNewUI(nullptr);
  *alive_ = false;
  for (auto& [user, w] : windows_)
    if (w) w->close();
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
