#include "client/remote/files/ui/file_explorer.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QItemSelectionModel>
#include <QListView>
#include <QTreeView>

#include <set>

namespace talvenor::remote {

TPFileExplorer::TPFileExplorer(QWidget* parent)
    : QStackedWidget(parent),
      model_(new TFileListModel(this)),
      list_(new QListView(this)),
      tree_(new QTreeView(this)) {
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(tree_)}) {
    v->setModel(model_);
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    v->setDragEnabled(true);
    v->setAcceptDrops(true);
    v->setDropIndicatorShown(true);
    v->setDragDropMode(QAbstractItemView::DragDrop);
    v->setDefaultDropAction(Qt::MoveAction);
    v->setContextMenuPolicy(Qt::NoContextMenu);  // the browser's menu is on this widget
    connect(v, &QAbstractItemView::activated, this, &TPFileExplorer::Activated);
    connect(v, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
      emit fileSelect(i.data(TFileListModel::kPathRole).toString());
    });
  }
  // Both views share one selection.
  list_->setSelectionModel(tree_->selectionModel());
  tree_->setRootIsDecorated(false);
  tree_->setUniformRowHeights(true);
  tree_->setSortingEnabled(true);
  tree_->sortByColumn(TFileListModel::colName, Qt::AscendingOrder);
  tree_->setAllColumnsShowFocus(true);
  // Column widths in text units, so that they grow with the font on a dense screen.
  const QFontMetrics fm(font());
  const int widths[] = {fm.horizontalAdvance(QString(28, 'x')), fm.horizontalAdvance(QStringLiteral("<Directory>xx")),
                        fm.horizontalAdvance(QStringLiteral("1 023 KBxx")),
                        fm.horizontalAdvance(QLocale().toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QLocale::ShortFormat) + "xxxx"), fm.horizontalAdvance(QStringLiteral("ARHSxx"))};
  for (int c = 0; c < TFileListModel::colCount; ++c) tree_->setColumnWidth(c, widths[c]);
  tree_->header()->setStretchLastSection(false);
  addWidget(list_);
  addWidget(tree_);
  SetViewMode(vmReport);
  setContextMenuPolicy(Qt::CustomContextMenu);
}

QAbstractItemView* TPFileExplorer::View() const {
  return mode_ == vmReport ? static_cast<QAbstractItemView*>(tree_) : list_;
}

void TPFileExplorer::SetViewMode(TViewMode mode) {
  mode_ = mode;
  if (mode == vmReport) {
    setCurrentWidget(tree_);
    return;
  }
  const int icon = style()->pixelMetric(mode == vmIcons ? QStyle::PM_IconViewIconSize : QStyle::PM_SmallIconSize);
  list_->setViewMode(mode == vmIcons ? QListView::IconMode : QListView::ListMode);
  list_->setFlow(mode == vmList ? QListView::TopToBottom : QListView::LeftToRight);
  list_->setWrapping(mode != vmList ? true : true);
  list_->setResizeMode(QListView::Adjust);
  list_->setIconSize(QSize(icon, icon));
  list_->setMovement(QListView::Static);
  list_->setGridSize(mode == vmIcons ? QSize(icon * 3, icon * 2 + fontMetrics().height() * 2) : QSize());
  setCurrentWidget(list_);
}

void TPFileExplorer::UpdateFileList(const QString& folder, const TDataSet& rows) {
  model_->SetListing(folder, rows);
  tree_->header()->setSortIndicator(TFileListModel::colName, Qt::AscendingOrder);
  if (model_->rowCount() > 0) View()->setCurrentIndex(model_->index(0, 0));
  View()->clearSelection();
}

void TPFileExplorer::Activated(const QModelIndex& index) {
  const TFileItem& it = model_->Item(index.row());
  if (it.Kind == TFileItemKind::Up) return OneLevelUp();
  if (it.Kind == TFileItemKind::File) return emit fileOpen(it.Path);
  emit directoryChange(it.Path);
}

void TPFileExplorer::OneLevelUp() {
  emit directoryChange(ParentFolder(Directory()));
}

QList<int> TPFileExplorer::SelectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes()) rows.insert(i.row());
  return QList<int>(rows.begin(), rows.end());
}

QStringList TPFileExplorer::SelectedFiles() const {
  QStringList out;
  for (int r : SelectedRows()) {
    const TFileItem& it = model_->Item(r);
    if (it.Kind == TFileItemKind::Folder || it.Kind == TFileItemKind::File) out << it.Path;
  }
  return out;
}

qint64 TPFileExplorer::SelectedSize() const {
  qint64 n = 0;
  for (int r : SelectedRows()) n += model_->Item(r).Bytes;
  return n;
}

int TPFileExplorer::SelectedCount() const {
  const int n = SelectedRows().size();
  return n > 0 ? n : model_->rowCount();
}

int TPFileExplorer::CurrentRow() const {
  const QModelIndex i = View()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

}  // namespace talvenor::remote
