#include "client/admin/folder_tree.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

namespace talvenor::client {

TFolderTree::TFolderTree(QWidget* list, TDrop drop, QWidget* parent)
    : QTreeWidget(parent), list_(list), drop_(std::move(drop)) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

bool TFolderTree::Accepts(const QDropEvent* e) const {
  return (e->source() == this || e->source() == list_) &&
         itemAt(e->position().toPoint()) != nullptr;
}

void TFolderTree::dragEnterEvent(QDragEnterEvent* e) {
  if (e->source() == this || e->source() == list_)
    e->acceptProposedAction();
  else
    e->ignore();
}

void TFolderTree::dragMoveEvent(QDragMoveEvent* e) {
  if (Accepts(e))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TFolderTree::dropEvent(QDropEvent* e) {
  // The page changes the tables and the hub refills the tree: the widget moves nothing.
  if (!Accepts(e)) return e->ignore();
  QTreeWidgetItem* target = itemAt(e->position().toPoint());
  const bool from_list = e->source() == list_;
  e->setDropAction(Qt::IgnoreAction);
  e->accept();
  if (drop_) drop_(target, from_list);
}

}  // namespace talvenor::client
