#pragma once
// The rows of a remote folder listing (or of the roots list) as a table for the file
// views: name, type, size, date and attributes, with the theme's icon for each type. Any
// sort keeps ".." first, then folders (and roots), then files.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QVector>

#include "common/value.h"

namespace talvenor::remote {

enum class TFileItemKind { Up, Folder, File, Root };

struct TFileItem {
  TFileItemKind Kind = TFileItemKind::File;
  QString Caption;  // "..", the entry name, or the root's label
  QString Path;     // full path ("" for "..")
  QString Type;
  qint64 Bytes = 0;  // size; a root's capacity
  qint64 Free = 0;   // a root's free space
  bool HasSize = false;
  QDateTime Age;
  int Attr = 0;
};

// "12 345 B", "1 234 KB", "12 MB", "3 GB" as the sizes grow.
QString SizeText(qint64 bytes);
// "ARHS" letters of the attribute bits that are set.
QString AttrText(int attr);
// The parent of a full path; "" above "/" (the roots list).
QString ParentFolder(const QString& folder);
QString JoinPath(const QString& folder, const QString& name);

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { colName, colType, colSize, colModified, colAttr, colCount };
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kKindRole = Qt::UserRole + 2;
  static constexpr const char* kMimeType = "application/x-talvenor-remote-files";

  explicit TFileListModel(QObject* parent = nullptr);

  // A listing of `folder` ("" for the roots), as a "flist" carries it.
  void SetListing(const QString& folder, const TDataSet& rows);
  const QString& Folder() const { return folder_; }
  qint64 FolderSize() const { return folder_size_; }
  const TFileItem& Item(int row) const { return items_[row]; }
  int ItemCount() const { return items_.size(); }
  // Renames the item in place (after the peer was asked to).
  void SetItemName(int row, const QString& name);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void sort(int column, Qt::SortOrder order) override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 signals:
  // An item's name was edited: the peer is to rename `path` to `new_path`.
  void renameRequested(const QString& path, const QString& new_path);
  // Items of this list were dropped on one of its folders (or ".."): move them there.
  void moveRequested(const QStringList& paths, const QString& target_folder);

 private:
  QIcon IconOf(const TFileItem& item) const;
  QString folder_;
  qint64 folder_size_ = 0;
  QVector<TFileItem> items_;
};

}  // namespace talvenor::remote
