#include "client/launcher/own_base_tree.h"

#include <algorithm>

#include "common/text.h"

namespace talvenor::launcher {

namespace {

std::string RootPath() {
  return std::string(kOwnBasesRoot) + "\\";
}

TOwnBaseItem Folder(const std::string& caption, const std::string& path, int32_t image) {
  TOwnBaseItem item;
  item.Node.IsFolder = true;
  item.Node.PKEY = -1;
  item.Node.Path = path;
  item.Node.Caption = caption;
  item.Node.ImageIndex = image;
  return item;
}

}  // namespace

TOwnBaseTree::TOwnBaseTree() {
  AddItem(Folder(kOwnBasesRoot, RootPath(), kRootImage), -1);
}

int32_t TOwnBaseTree::AddItem(TOwnBaseItem item, int32_t parent) {
  const auto index = static_cast<int32_t>(items_.size());
  item.Parent = parent;
  if (item.Node.IsFolder) folders_.emplace(item.Node.Path, index);
  items_.push_back(std::move(item));
  if (parent >= 0) {
    auto& siblings = items_[static_cast<size_t>(parent)].Children;
    items_.back().Row = static_cast<int32_t>(siblings.size());
    siblings.push_back(index);
  }
  return index;
}

int32_t TOwnBaseTree::FindBase(int32_t pkey) const {
  auto it = bases_.find(pkey);
  return it == bases_.end() ? -1 : it->second;
}

int32_t TOwnBaseTree::FindFolder(const std::string& path) const {
  auto it = folders_.find(path);
  return it == folders_.end() ? -1 : it->second;
}

TOwnBaseTree TOwnBaseTree::Build(const std::vector<TOwnBase>& rows, int32_t user_uid,
                                 const TCompare& compare) {
  TOwnBaseTree tree;
  tree.items_.reserve(rows.size() + 1);
  tree.items_[0].Node.USER_UID = user_uid;
  for (const TOwnBase& row : rows) {
    const std::string key = RootPath() + row.Node.Path;
    int32_t parent = tree.FindFolder(key);
    if (parent < 0) {
      parent = 0;
      std::string path = RootPath();
      const std::vector<std::string> parts = SplitPath(key);
      for (size_t i = 1; i < parts.size(); ++i) {
        path += parts[i] + "\\";
        int32_t next = tree.FindFolder(path);
        if (next < 0) next = tree.AddItem(Folder(parts[i], path, kFolderImage), parent);
        parent = next;
      }
    }
    TOwnBaseItem item;
    item.Node = row.Node;
    item.Node.IsFolder = false;
    item.Base = row.Base;
    tree.AddItem(std::move(item), parent);
  }
  tree.Sort(compare);
  return tree;
}

void TOwnBaseTree::Sort(const TCompare& compare) {
  for (TOwnBaseItem& item : items_) {
    std::stable_sort(item.Children.begin(), item.Children.end(), [&](int32_t a, int32_t b) {
      const TOwnBaseItem& x = items_[static_cast<size_t>(a)];
      const TOwnBaseItem& y = items_[static_cast<size_t>(b)];
      const bool cx = !x.Children.empty(), cy = !y.Children.empty();
      if (cx != cy) return cx;
      return compare(x.Node.Caption, y.Node.Caption) < 0;
    });
    for (size_t r = 0; r < item.Children.size(); ++r)
      items_[static_cast<size_t>(item.Children[r])].Row = static_cast<int32_t>(r);
  }
  // The first item of an assignment in tree order (depth first), so that a menu entry and a
  // search by PKEY find the same node the user sees first.
  bases_.clear();
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    const TOwnBaseItem& item = items_[static_cast<size_t>(i)];
    if (!item.Node.IsFolder) bases_.emplace(item.Node.PKEY, i);
    stack.insert(stack.end(), item.Children.rbegin(), item.Children.rend());
  }
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string_view part : Split(path, '\\')) parts.emplace_back(part);
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

bool CaptionMatches(std::string_view caption, std::string_view text) {
  if (text.empty()) return true;
  return LowerCase(caption).find(LowerCase(text)) != std::string::npos;
}

int ButtonPageFor(const TUserBase1C& node, int current) {
  if (node.IsFolder) return 0;
  switch (node.BaseType) {
    case btNone: return 0;
    case btApplication: return 1;
    case bt1C77: return 2;
    case bt1C80:
    case bt1C81: return 3;
    case bt1C82:
    case bt1C83: return 4;
    default: return current;
  }
}

bool ConfigButtonsShown(TRoles roles, bool show_config_buttons) {
  return roles.Has(rAdminBases) || show_config_buttons;
}

}  // namespace talvenor::launcher
