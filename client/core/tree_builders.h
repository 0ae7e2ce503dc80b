#pragma once
// The trees and lists of the administration screens, built from the hub's tables as plain
// data; the screens turn them into item models. Each builder takes the lock of the tables it
// reads for as long as it reads them. UI thread, like the tables.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/core/client_tables.h"
#include "common/domain.h"

namespace talvenor::client {

template <class T>
struct TTreeNode {
  T Data;
  bool Expanded = false;
  int32_t StateImage = -1;  // -1: none; 1 marks folders in the plain IB tree
  std::vector<TTreeNode> Children;
};
using TGroupNode = TTreeNode<TGroupRecVT>;
using TBaseNode = TTreeNode<TUserBase1C>;

inline constexpr const char* kUsersRootCaption = "Пользователи";
inline constexpr const char* kBasesRootCaption = "Информационные базы";

// Root "Пользователи" (uid 0, image 0), then breadth first the user folders (image 1) and the
// users (image 18, "login (caption)" or just the login); every node expanded.
TGroupNode FillTreeUsersVirtualTree(const TClientTables& t);
// Root "Информационные базы", IB folders and IBs (the image of their kind); all expanded.
TGroupNode FillTreeBasesVirtualTree(const TClientTables& t);
// The folders alone, breadth first; the root expanded.
TGroupNode FillGroupsUsers(const TClientTables& t);
TGroupNode FillGroupsBases(const TClientTables& t);

// The IBs assigned to `user_uid`, hidden ones included, in folders made from each
// assignment's path ("\" between folders) under the root "Информационные базы", with
// caption, SHOWING, kind and image from the IB table. Folders before IBs, then by caption;
// the root expanded.
TBaseNode FillUsersBases1CVirtualTree(const TClientTables& t, int32_t user_uid);

// The same assignments as the user dialog edits them: one node per part of
// "Информационные базы\" + path + caption, folders with state image 1, IBs with their image;
// a lone root when there are none; sorted by caption.
TBaseNode UserBasesToTreeView(const TClientTables& t, int32_t user_uid);

// One row of the IB list of a folder.
struct TBaseListItem {
  std::string Caption;
  int32_t ImageIndex = 0;
  // The command line (programs), the folder of a file IB, "server\IB name" of a server IB,
  // or the web address.
  std::string Detail;
  TBase Base;
  bool Selected = false;
};

// The IBs directly in `folder_uid`, sorted by caption; those in `selected` marked again.
std::vector<TBaseListItem> RebuildBases(const TClientTables& t, int32_t folder_uid,
                                        const std::set<int32_t>& selected);

// The folder-tree order of the IB trees: a node with children before one without, then
// captions in the user's locale, letter case counting.
bool TreeOrderLess(const TBaseNode& a, const TBaseNode& b);

}  // namespace talvenor::client
