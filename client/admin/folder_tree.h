#pragma once
// The folder tree of an administration page: a tree that takes drops of its own folders and
// of the items of one list beside it, and hands each drop to the page to judge.

#include <QTreeWidget>

#include <functional>

namespace talvenor::client {

class TFolderTree : public QTreeWidget {
  Q_OBJECT

 public:
  // `target` the folder item dropped on; `from_list` whether the list's selected item was
  // dragged (else this tree's current folder).
  using TDrop = std::function<void(QTreeWidgetItem* target, bool from_list)>;

  TFolderTree(QWidget* list, TDrop drop, QWidget* parent = nullptr);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool Accepts(const QDropEvent* e) const;

  QWidget* list_;
  TDrop drop_;
};

}  // namespace talvenor::client
