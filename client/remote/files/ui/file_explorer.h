#pragma once
// The list of a remote folder (or of the roots) in one of four views: icons, small icons,
// list, details. Choosing a folder, a root or ".." asks for that folder (directoryChange);
// choosing a file asks to open it (fileOpen). The list itself changes only when the answer
// comes (UpdateFileList).

#include <QStackedWidget>
#include <QStringList>

#include "client/remote/files/ui/file_list_model.h"

class QAbstractItemView;
class QListView;
class QTreeView;

namespace talvenor::remote {

class TPFileExplorer : public QStackedWidget {
  Q_OBJECT
 public:
  enum TViewMode { vmIcons, vmSmallIcons, vmList, vmReport };

  explicit TPFileExplorer(QWidget* parent = nullptr);

  void UpdateFileList(const QString& folder, const TDataSet& rows);
  const QString& Directory() const { return model_->Folder(); }
  qint64 DirectorySize() const { return model_->FolderSize(); }
  TFileListModel* Model() const { return model_; }
  // The view that shows the list now.
  QAbstractItemView* View() const;
  TViewMode ViewMode() const { return mode_; }
  void SetViewMode(TViewMode mode);
  void NextViewMode() { SetViewMode(TViewMode((mode_ + 1) % 4)); }

  // The parent folder ("" above "/"); raises directoryChange with it.
  void OneLevelUp();
  // Full paths of the selected folders and files (never "..").
  QStringList SelectedFiles() const;
  qint64 SelectedSize() const;
  int SelectedCount() const;
  // The single item the views point at: its row, or -1.
  int CurrentRow() const;

 signals:
  void directoryChange(const QString& folder);
  void fileOpen(const QString& path);
  void fileSelect(const QString& path);

 private:
  void Activated(const QModelIndex& index);
  QList<int> SelectedRows() const;

  TFileListModel* model_;
  QListView* list_;
  QTreeView* tree_;
  TViewMode mode_ = vmReport;
};

}  // namespace talvenor::remote
