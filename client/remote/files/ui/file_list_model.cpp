#include "client/remote/files/ui/file_list_model.h"

#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QMimeData>
#include <QMimeDatabase>

#include <algorithm>

#include "client/remote/files/item_scan.h"
#include "platform/file_roots.h"

namespace talvenor::remote {

namespace {

QDateTime ToQt(const TValue& v) {
  if (v.Kind() != TValueKind::DateTime) return {};
  const TDateParts p = v.AsDateTime().Parts();
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.Millisecond));
}

QString RootType(int kind) {
  static const char* names[] = {"<unknown>", "<not exists>", "Removable", "Fixed",
                                "Remote",    "CD/DVD-ROM",   "RAM Disk"};
  return QString::fromLatin1(kind >= 0 && kind <= 6 ? names[kind] : names[0]);
}

int Rank(TFileItemKind k) {
  return k == TFileItemKind::Up ? 0 : k == TFileItemKind::File ? 2 : 1;
}

}  // namespace

QString SizeText(qint64 n) {
  const QLocale l;
  if (n < 102400) return l.toString(n) + QStringLiteral(" B");
  if (n < 104857600) return l.toString(qint64(double(n) / 1024 + 0.5)) + QStringLiteral(" KB");
  if (n < 107374182400LL) return l.toString(qint64(double(n) / 1048576 + 0.5)) + QStringLiteral(" MB");
  return l.toString(qint64(double(n) / 1073741824 + 0.5)) + QStringLiteral(" GB");
}

QString AttrText(int attr) {
  QString s;
  if (attr & kAttrArchive) s += 'A';
  if (attr & kAttrReadOnly) s += 'R';
  if (attr & kAttrHidden) s += 'H';
  if (attr & 0x04) s += 'S';
  return s;
}

QString ParentFolder(const QString& folder) {
  QString f = folder;
  while (f.size() > 1 && f.endsWith('/')) f.chop(1);
  if (f.size() <= 1) return {};
  const int slash = f.lastIndexOf('/');
  return slash <= 0 ? QStringLiteral("/") : f.left(slash);
}

QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TFileListModel::SetListing(const QString& folder, const TDataSet& rows) {
  beginResetModel();
  folder_ = folder;
  folder_size_ = 0;
  items_.clear();
  auto text = [&](size_t r, const char* f) {
    const TValue& v = rows.Cell(r, f);
    return v.IsNull() ? QString() : QString::fromStdString(v.AsText());
  };
  try {
    if (folder.isEmpty()) {
      for (size_t r = 0; r < rows.RowCount(); ++r) {
        TFileItem it;
        it.Kind = TFileItemKind::Root;
        it.Path = text(r, "drive");
        it.Caption = text(r, "label").isEmpty() ? it.Path : text(r, "label");
        it.Type = RootType(rows.Cell(r, "type").AsInteger());
        it.Attr = rows.Cell(r, "type").AsInteger();
        it.Bytes = rows.Cell(r, "size").AsLargeInt();
        it.Free = rows.Cell(r, "free").AsLargeInt();
        it.HasSize = true;
        items_.push_back(it);
      }
    } else {
      TFileItem up;
      up.Kind = TFileItemKind::Up;
      up.Caption = QStringLiteral("..");
      up.Type = QStringLiteral("<Up>");
      items_.push_back(up);
      for (size_t r = 0; r < rows.RowCount(); ++r) {
        TFileItem it;
        it.Attr = rows.Cell(r, "attr").AsInteger();
        it.Kind = (it.Attr & kAttrDirectory) ? TFileItemKind::Folder : TFileItemKind::File;
        it.Caption = text(r, "file");
        it.Path = JoinPath(folder, it.Caption);
        it.Age = ToQt(rows.Cell(r, "age"));
        if (it.Kind == TFileItemKind::Folder) {
          it.Type = QStringLiteral("<Directory>");
        } else {
          const int dot = it.Caption.lastIndexOf('.');
          it.Type = (dot > 0 ? it.Caption.mid(dot).toUpper() + ' ' : QString()) + QStringLiteral("File");
          it.Bytes = rows.Cell(r, "size").AsLargeInt();
          it.HasSize = true;
          folder_size_ += it.Bytes;
        }
        items_.push_back(it);
      }
    }
  } catch (const TValueError&) {
    // A listing of the wrong shape shows what could be read of it.
  }
  endResetModel();
  sort(colName, Qt::AscendingOrder);
}

void TFileListModel::SetItemName(int row, const QString& name) {
  if (row < 0 || row >= items_.size()) return;
  items_[row].Caption = name;
  items_[row].Path = JoinPath(folder_, name);
  emit dataChanged(index(row, 0), index(row, colCount - 1));
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : items_.size();
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QIcon TFileListModel::IconOf(const TFileItem& it) const {
  // The theme's icons, and the style's own where the desktop has no icon theme.
  QStyle* style = QApplication::style();
  switch (it.Kind) {
    case TFileItemKind::Up: return QIcon::fromTheme(QStringLiteral("go-up"), style->standardIcon(QStyle::SP_FileDialogToParent));
    case TFileItemKind::Folder: return QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
    case TFileItemKind::Root: {
      if (it.Caption != it.Path && it.Path != "/" && it.Attr == int(platform::TRootKind::Fixed))
        return QIcon::fromTheme(QStringLiteral("user-home"), QIcon::fromTheme(QStringLiteral("drive-harddisk")));
      switch (static_cast<platform::TRootKind>(it.Attr)) {
        case platform::TRootKind::Removable: return QIcon::fromTheme(QStringLiteral("drive-removable-media"));
        case platform::TRootKind::Remote: return QIcon::fromTheme(QStringLiteral("folder-remote"));
        case platform::TRootKind::Optical: return QIcon::fromTheme(QStringLiteral("media-optical"));
        default: return QIcon::fromTheme(QStringLiteral("drive-harddisk"), style->standardIcon(QStyle::SP_DriveHDIcon));
      }
    }
    case TFileItemKind::File: {
      static QMimeDatabase db;
      const QMimeType t = db.mimeTypeForFile(it.Caption, QMimeDatabase::MatchExtension);
      return QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName(),
                                                            style->standardIcon(QStyle::SP_FileIcon)));
    }
  }
  return {};
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= items_.size()) return {};
  const TFileItem& it = items_[index.row()];
  const bool root = it.Kind == TFileItemKind::Root;
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    switch (index.column()) {
      case colName: return it.Caption;
      case colType: return it.Type;
      case colSize: return it.HasSize ? SizeText(it.Bytes) : QString();
      case colModified:
        if (root) return SizeText(it.Free);
        return it.Age.isValid() ? QLocale().toString(it.Age, QLocale::ShortFormat) : QString();
      case colAttr: return root || it.Kind == TFileItemKind::Up ? QString() : AttrText(it.Attr);
    }
  }
  if (role == Qt::DecorationRole && index.column() == colName) return IconOf(it);
  if (role == Qt::TextAlignmentRole && (index.column() == colSize || index.column() == colModified))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ToolTipRole && root) return it.Path;
  if (role == kPathRole) return it.Path;
  if (role == kKindRole) return static_cast<int>(it.Kind);
  return {};
}

QVariant TFileListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const bool roots = folder_.isEmpty();
  switch (section) {
    case colName: return QStringLiteral("Name");
    case colType: return QStringLiteral("Type");
    case colSize: return roots ? QStringLiteral("Capacity") : QStringLiteral("Size");
    case colModified: return roots ? QStringLiteral("Free Space") : QStringLiteral("Modified");
    case colAttr: return QStringLiteral("Attr");
  }
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (!index.isValid()) return f;
  const TFileItem& it = items_[index.row()];
  const bool entry = it.Kind == TFileItemKind::Folder || it.Kind == TFileItemKind::File;
  if (entry && index.column() == colName) f |= Qt::ItemIsEditable;
  if (entry) f |= Qt::ItemIsDragEnabled;
  if (it.Kind == TFileItemKind::Folder || it.Kind == TFileItemKind::Up) f |= Qt::ItemIsDropEnabled;
  return f;
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != colName) return false;
  const QString name = value.toString().trimmed();
  const TFileItem& it = items_[index.row()];
  if (name.isEmpty() || name == it.Caption || name.contains('/') || name == "." || name == "..")
    return false;
  const QString old = it.Path;
  SetItemName(index.row(), name);
  emit renameRequested(old, JoinPath(folder_, name));
  return true;
}

void TFileListModel::sort(int column, Qt::SortOrder order) {
  emit layoutAboutToBeChanged();
  const bool asc = order == Qt::AscendingOrder;
  std::stable_sort(items_.begin(), items_.end(), [&](const TFileItem& a, const TFileItem& b) {
    // ".." and folders stay on top whichever way the column goes.
    if (Rank(a.Kind) != Rank(b.Kind)) return Rank(a.Kind) < Rank(b.Kind);
    int c = 0;
    switch (column) {
      case colSize: c = a.Bytes < b.Bytes ? -1 : a.Bytes > b.Bytes; break;
      case colModified:
        if (a.Kind == TFileItemKind::Root)
          c = a.Free < b.Free ? -1 : a.Free > b.Free;
        else
          c = a.Age < b.Age ? -1 : b.Age < a.Age;
        break;
      case colType: c = a.Type.compare(b.Type, Qt::CaseInsensitive); break;
      case colAttr: c = AttrText(a.Attr).compare(AttrText(b.Attr)); break;
      default:
        c = (a.Kind == TFileItemKind::Root ? a.Path : a.Caption)
                .compare(b.Kind == TFileItemKind::Root ? b.Path : b.Caption, Qt::CaseInsensitive);
    }
    return asc ? c < 0 : c > 0;
  });
  emit layoutChanged();
}

QStringList TFileListModel::mimeTypes() const {
  return {QString::fromLatin1(kMimeType)};
}

QMimeData* TFileListModel::mimeData(const QModelIndexList& indexes) const {
  QStringList paths;
  for (const QModelIndex& i : indexes) {
    if (i.column() != colName) continue;
    const TFileItem& it = items_[i.row()];
    if (it.Kind == TFileItemKind::Folder || it.Kind == TFileItemKind::File) paths << it.Path;
  }
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kMimeType), paths.join('\n').toUtf8());
  return data;
}

bool TFileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                     const QModelIndex& parent) const {
  return data->hasFormat(QString::fromLatin1(kMimeType)) && parent.isValid() && !folder_.isEmpty() &&
         (flags(parent) & Qt::ItemIsDropEnabled);
}

bool TFileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                  const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  const TFileItem& target = items_[parent.row()];
  const QString folder = target.Kind == TFileItemKind::Up ? ParentFolder(folder_) : target.Path;
  if (folder.isEmpty()) return false;
  QStringList paths = QString::fromUtf8(data->data(QString::fromLatin1(kMimeType))).split('\n', Qt::SkipEmptyParts);
  paths.removeAll(target.Path);
  if (!paths.isEmpty()) emit moveRequested(paths, folder);
  return false;  // the list changes when the folder is listed again
}

}  // namespace talvenor::remote
