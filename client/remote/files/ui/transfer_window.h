#pragma once
// The transfer window of one file connection: what is being sent and received, with the
// progress in percent, speed and time, cancel buttons, and the files dropped on it sent
// into the peer's inbox. On an administrator's side it opens the file browser. Both ends
// of a connection show one.
//
// Threads: the UI thread. The link's events arrive on the network thread and are handed
// to the UI thread through `ui` with a snapshot of the figures; a window gone by then
// ignores them.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "client/remote/files/file_transfer_ui.h"
#include "net/executor.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace talvenor::remote {

class TrdFileBrowser;

class TrdFileTransfer : public QWidget {
  Q_OBJECT
 public:
  // `link` is this window's (its events are set here); `may_browse`: the signed-in user
  // may open the browser (an administrator).
  TrdFileTransfer(std::shared_ptr<TPFileTransferUI> link, net::TExecutor ui, bool may_browse,
                  QWidget* parent = nullptr);
  ~TrdFileTransfer() override;

  const std::shared_ptr<TPFileTransferUI>& UI() const { return myUI; }
  bool WithExplorer() const { return browse_; }
  bool AutoExplore() const { return auto_explore_; }
  void SetAutoExplore(bool on) { auto_explore_ = on; }
  // Opens (or brings up) the file browser.
  void Explore();
  TrdFileBrowser* Browser() const { return MyBrowser; }

  // The displays, as the link's events call them.
  void ShowReady(const QString& prefix);
  void ShowClosed(const QString& text, bool error);
  void ShowSend(const TTransferFigures& f);
  void ShowRecv(const TTransferFigures& f);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Wire(net::TExecutor ui);
  void ShowFailure(const QString& op, const QString& file, const QString& text);
  void PlaceTopRight();

  std::shared_ptr<TPFileTransferUI> myUI;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool browse_;
  bool auto_explore_ = false;
  bool FReady = false;
  bool closing_ = false;
  QPointer<TrdFileBrowser> MyBrowser;
  QPoint drag_from_;

  QLabel* cTitleBar;
  QLabel* cUserName;
  QTabWidget* pMain;
  QWidget* pSending;
  QWidget* pReceiving;
  QLabel *lSendFileName, *lSendFromFolder, *lSendCurrent, *lSendTotal, *lSendSpeed, *lSendCompleted, *lSendTime;
  QProgressBar *gSendCurrent, *gSendTotal;
  QPushButton* btnCancelSend;
  QLabel *lRecvFileName, *lRecvToFolder, *lRecvCurrent, *lRecvSpeed, *lRecvTotal, *lRecvTime;
  QProgressBar *gRecvCurrent, *gRecvTotal;
  QPushButton* btnCancelFetch;
  QPushButton* btnExplore;
  QLabel* DownLabel1;
  QLabel* lFailure;
};

}  // namespace talvenor::remote
