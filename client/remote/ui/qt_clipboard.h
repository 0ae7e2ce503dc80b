#pragma once
// The desktop's clipboard through Qt, as the remote-support modules use it: every format
// the clipboard offers (MIME types), read and written on the UI thread that the executor
// runs; callers on any thread never wait.

#include "client/remote/desktop/clipboard.h"
#include "net/executor.h"

namespace talvenor::remote {

class TQtClipboard : public IClipboard {
 public:
  // `ui` runs tasks on the thread of the QGuiApplication.
  explicit TQtClipboard(net::TExecutor ui) : ui_(std::move(ui)) {}
  void Read(std::function<void(std::string data)> done) override;
  void Write(std::string data) override;

 private:
  const net::TExecutor ui_;
};

}  // namespace talvenor::remote
