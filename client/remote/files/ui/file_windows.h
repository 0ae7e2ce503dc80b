#pragma once
// The program's ways into the file transfer's windows: a transfer window for every peer
// that connects (on both sides), the administrator's file manager for a user (the users
// page, the chat's user menu, "-files LOGIN"), and files dropped on a session window.
//
// Threads: made, used and destroyed on the UI thread; the module asks for new windows on
// its network thread (OnNewUI), and they are made on the UI thread.

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/remote/files/file_transfer.h"
#include "client/remote/files/ui/file_browser.h"
#include "client/remote/files/ui/transfer_window.h"
#include "net/executor.h"

namespace talvenor::remote {

class TFileWindows : public QObject {
  Q_OBJECT
 public:
  // `may_browse`: the signed-in user holds the user-administration role (asked on the UI
  // thread when a window is made).
  TFileWindows(std::shared_ptr<TPFileTransfer> module, net::TExecutor ui, std::function<bool()> may_browse,
               QObject* parent = nullptr);
  ~TFileWindows() override;

  // Opens a file connection with `login` and, once it forms, its file browser.
  void OpenFileManager(const std::string& login);
  // The entry point for files dropped on a session window: each goes into the user's inbox
  // (the connection opens first when needed).
  void SendFiles(const std::string& login, const std::vector<std::string>& paths);
  // The open transfer window for a peer, or null.
  TrdFileTransfer* Window(const std::string& login) const;

 private:
  void MakeWindow(std::shared_ptr<TPFileTransferUI> link);            // UI thread

  std::shared_ptr<TPFileTransfer> module_;
  net::TExecutor ui_;
  std::function<bool()> may_browse_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::map<std::string, QPointer<TrdFileTransfer>> windows_;  // by upper-cased peer
  mutable std::mutex mu_;
  std::set<std::string> explore_;  // upper-cased peers whose browser opens with the connection
};

}  // namespace talvenor::remote
