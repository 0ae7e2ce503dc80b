#include "client/launcher/page/own_base_model.h"

#include "client/icons/images.h"

namespace talvenor::client {

TOwnBaseModel::TOwnBaseModel(QObject* parent)
    : QAbstractItemModel(parent), tree_(std::make_shared<launcher::TOwnBaseTree>()) {
  expanded_.assign(tree_->Size(), 0);
}

void TOwnBaseModel::SetTree(std::shared_ptr<const launcher::TOwnBaseTree> tree) {
  beginResetModel();
  tree_ = std::move(tree);
  expanded_.assign(tree_->Size(), 0);
  endResetModel();
}

int32_t TOwnBaseModel::ItemIndex(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this) return -1;
  return static_cast<int32_t>(index.internalId());
}

const launcher::TOwnBaseItem* TOwnBaseModel::Item(const QModelIndex& index) const {
  const int32_t i = ItemIndex(index);
  return i < 0 ? nullptr : &(*tree_)[i];
}

QModelIndex TOwnBaseModel::IndexOf(int32_t item) const {
  if (item < 0 || static_cast<size_t>(item) >= tree_->Size()) return {};
  return createIndex((*tree_)[item].Row, 0, static_cast<quintptr>(item));
}

void TOwnBaseModel::SetExpanded(const QModelIndex& index, bool expanded) {
  const int32_t i = ItemIndex(index);
  if (i < 0 || expanded_[static_cast<size_t>(i)] == expanded) return;
  expanded_[static_cast<size_t>(i)] = expanded;
  emit dataChanged(index, index, {Qt::DecorationRole});
}

QModelIndex TOwnBaseModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, quintptr{0}) : QModelIndex();
  const launcher::TOwnBaseItem* p = Item(parent);
  if (!p || row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(row, 0, static_cast<quintptr>(p->Children[static_cast<size_t>(row)]));
}

QModelIndex TOwnBaseModel::parent(const QModelIndex& child) const {
  const launcher::TOwnBaseItem* c = Item(child);
  if (!c || c->Parent < 0) return {};
  return IndexOf(c->Parent);
}

int TOwnBaseModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  if (parent.column() != 0) return 0;
  const launcher::TOwnBaseItem* p = Item(parent);
  return p ? static_cast<int>(p->Children.size()) : 0;
}

int TOwnBaseModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant TOwnBaseModel::data(const QModelIndex& index, int role) const {
  const launcher::TOwnBaseItem* item = Item(index);
  if (!item) return {};
  const TUserBase1C& n = item->Node;
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(n.Caption);
    case Qt::DecorationRole:
      if (n.IsFolder && n.ImageIndex != 0)
        return TDMPic::State(expanded_[index.internalId()] ? launcher::kOpenFolderImage
                                                           : launcher::kFolderImage);
      return TDMPic::State(n.ImageIndex);
    case PkeyRole: return n.PKEY;
    case FolderRole: return n.IsFolder;
    default: return {};
  }
}

}  // namespace talvenor::client
