#pragma once
// The file browser of an administrator: the other machine's roots and folders in a
// TPFileExplorer, with download (into this machine's inbox), upload by dropping files,
// new folder, rename in place, move by dragging onto a folder, delete (into the other
// side's trash) and start. It works through the transfer window's link; listings and
// failures come to it from that window (ShowListing, ShowFailure), on the UI thread.

#include <QWidget>

#include <functional>
#include <memory>

#include "client/remote/files/file_transfer_ui.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace talvenor::remote {

class TPFileExplorer;

class TrdFileBrowser : public QWidget {
  Q_OBJECT
 public:
  explicit TrdFileBrowser(QWidget* parent = nullptr);
  ~TrdFileBrowser() override;

  std::shared_ptr<TPFileTransferUI> UI() const { return ui_; }
  // Links the browser (the caption names the peer) and asks for the roots.
  void SetUI(std::shared_ptr<TPFileTransferUI> ui);
  // Called when the window is about to close.
  std::function<void()> BeforeClose;

  void ShowListing(const QString& folder, const TDataSet& rows);
  void ShowFailure(const QString& op, const QString& file, const QString& text);
  TPFileExplorer* Explorer() const { return eFilesList; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void List(const QString& folder);
  void Reload() { List(eDirectory_text()); }
  QString eDirectory_text() const;
  void Download(const QStringList& paths);
  void NewFolder();
  void DeleteSelected();
  void Execute();
  void ShowMenu(const QPoint& at);

  std::shared_ptr<TPFileTransferUI> ui_;
  QLabel* sPanel1;
  TPFileExplorer* eFilesList;
  QToolButton* sSpeedButton1;  // back
  QLineEdit* eDirectory;
  QToolButton* sSpeedButton2;  // reload
  QToolButton* sSpeedButton3;  // view
  QLineEdit* eCommand;
  QLineEdit* eParams;
  QPushButton* btnExecute;
  QToolButton* btnDownload;
  QLabel* DownLabel;
  QLabel* lStatus;
  QMenu* pmFiles;
};

}  // namespace talvenor::remote
