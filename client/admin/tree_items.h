#pragma once
// Item trees of the administration pages and dialogs: the hub's plain trees turned into
// QTreeWidget items, each item holding its number, and found again by it. GUI thread.

#include <QIcon>
#include <QTreeWidgetItem>

#include <cstdint>
#include <string>

#include "client/core/tree_builders.h"

namespace talvenor::client {

// The number (UID) an item stands for.
inline constexpr int kUidRole = Qt::UserRole;
// Pictures of the state image list: the root, a closed and an open folder.
inline constexpr int kRootImage = 0;
inline constexpr int kFolderImage = 1;
inline constexpr int kOpenFolderImage = 2;

inline QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The item's number; -1 for none.
int32_t UidOf(const QTreeWidgetItem* item);

// The desktop theme's picture where it has one.
QIcon Themed(const char* name, const QIcon& fallback);

// A user in a list: somebody there (or oneself), or nobody (the list's image numbers).
QIcon UserIcon(int32_t image);

// The item of `uid` in the subtree of `item`, or null.
QTreeWidgetItem* FindItem(QTreeWidgetItem* item, int32_t uid);
// The first item of `uid` anywhere in `tree` (a tree or a flat list), or null.
QTreeWidgetItem* ItemOfUid(QTreeWidget* tree, int32_t uid);

// Siblings in the user's language, letter case counting.
void SortByCaption(TGroupNode& node);

// The children of `node` below `parent`, each with its number and `flags` added: folders
// with the folder picture, other nodes (IBs, users) with the picture of their image number.
void AddGroupItems(QTreeWidgetItem* parent, const TGroupNode& node, Qt::ItemFlags flags = {});

// A user's IB tree below `parent`; IBs hidden from users on a silver background.
void AddBaseItems(QTreeWidgetItem* parent, const TBaseNode& node);

// Folders show themselves open while expanded; `tree` keeps that up from now on.
void FollowFolderPictures(QTreeWidget* tree);

}  // namespace talvenor::client
