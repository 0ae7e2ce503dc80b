#include "client/admin/tree_items.h"

#include <QTreeWidget>

#include <algorithm>

#include "client/admin/core/user_list.h"
#include "client/icons/images.h"

namespace talvenor::client {

namespace {

QIcon NodeIcon(const TGroupRecVT& d) {
  if (d.IsFolder) return TDMPic::State(kFolderImage);
  // A user node shows a person, not a presence (the trees carry none); IBs their kind.
  if (d.ImageIndex == admin::kImageUserOnline) return TDMPic::Main(2);
  return TDMPic::State(d.ImageIndex);
}

}  // namespace

int32_t UidOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kUidRole).toInt() : -1;
}

QIcon Themed(const char* name, const QIcon& fallback) {
  return QIcon::fromTheme(QString::fromLatin1(name), fallback);
}

QIcon UserIcon(int32_t image) {
  return TDMPic::Status(image == admin::kImageUserOnline ? usOnline : usOffline);
}

QTreeWidgetItem* FindItem(QTreeWidgetItem* item, int32_t uid) {
  if (UidOf(item) == uid) return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* found = FindItem(item->child(i), uid)) return found;
  return nullptr;
}

QTreeWidgetItem* ItemOfUid(QTreeWidget* tree, int32_t uid) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* found = FindItem(tree->topLevelItem(i), uid)) return found;
  return nullptr;
}

void SortByCaption(TGroupNode& node) {
  std::stable_sort(node.Children.begin(), node.Children.end(),
                   [](const TGroupNode& a, const TGroupNode& b) {
                     return QString::localeAwareCompare(Q(a.Data.Caption), Q(b.Data.Caption)) < 0;
                   });
  for (TGroupNode& child : node.Children) SortByCaption(child);
}

void AddGroupItems(QTreeWidgetItem* parent, const TGroupNode& node, Qt::ItemFlags flags) {
  for (const TGroupNode& child : node.Children) {
    auto* item = new QTreeWidgetItem(parent, {Q(child.Data.Caption)});
    item->setData(0, kUidRole, child.Data.UID);
    item->setIcon(0, NodeIcon(child.Data));
    item->setFlags(item->flags() | flags);
    AddGroupItems(item, child, flags);
  }
}

void AddBaseItems(QTreeWidgetItem* parent, const TBaseNode& node) {
  for (const TBaseNode& child : node.Children) {
    auto* item = new QTreeWidgetItem(parent, {Q(child.Data.Caption)});
    item->setIcon(0, TDMPic::State(child.Data.ImageIndex));
    if (!child.Data.IsFolder && !child.Data.Showing)
      item->setBackground(0, QColor(0xc0, 0xc0, 0xc0));
    AddBaseItems(item, child);
  }
}

void FollowFolderPictures(QTreeWidget* tree) {
  const auto picture = [](QTreeWidgetItem* item, int image) {
    if (!item->parent() || item->childCount() == 0) return;
    const QSignalBlocker quiet(item->treeWidget());  // a picture is not an edit
    item->setIcon(0, TDMPic::State(image));
  };
  QObject::connect(tree, &QTreeWidget::itemExpanded, tree,
                   [picture](QTreeWidgetItem* item) { picture(item, kOpenFolderImage); });
  QObject::connect(tree, &QTreeWidget::itemCollapsed, tree,
                   [picture](QTreeWidgetItem* item) { picture(item, kFolderImage); });
}

}  // namespace talvenor::client
