#pragma once
// The user's IB tree as an item model: one column, the root "Информационные базы" as the
// only top-level row. The tree is immutable and shared; a reload swaps in a new one whole
// (a model reset), so that it can be built off the GUI thread. GUI thread.

#include <QAbstractItemModel>

#include <memory>
#include <vector>

#include "client/launcher/own_base_tree.h"

namespace talvenor::client {

class TOwnBaseModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum TDataRole {
    PkeyRole = Qt::UserRole + 1,  // int: the assignment's PKEY, -1 for folders
    FolderRole,                   // bool
  };

  explicit TOwnBaseModel(QObject* parent = nullptr);

  void SetTree(std::shared_ptr<const launcher::TOwnBaseTree> tree);
  const std::shared_ptr<const launcher::TOwnBaseTree>& Tree() const { return tree_; }

  // The item behind `index` (of this model), or null.
  const launcher::TOwnBaseItem* Item(const QModelIndex& index) const;
  int32_t ItemIndex(const QModelIndex& index) const;
  QModelIndex IndexOf(int32_t item) const;
  // A folder shows its open picture while the view has it expanded.
  void SetExpanded(const QModelIndex& index, bool expanded);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const launcher::TOwnBaseTree> tree_;
  std::vector<char> expanded_;
};

}  // namespace talvenor::client
