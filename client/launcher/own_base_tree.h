#pragma once
// The signed-in user's IB tree as the IB page shows it: every assignment of the user's own IB
// list under folders made from its path, folders before IBs, then by caption. Plain data, so
// that it is built off the UI thread and handed to the page's model whole. The rules of the
// page that need no widget (the filter, which launch buttons a node offers) live here too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/domain.h"
#include "common/user_base_row.h"

namespace talvenor::launcher {

// The root's caption; every folder's Path starts with it and a backslash.
inline constexpr const char* kOwnBasesRoot = "Информационные базы";

// Pictures of the tree (the client's state image list).
inline constexpr int32_t kRootImage = 0;
inline constexpr int32_t kFolderImage = 1;
inline constexpr int32_t kOpenFolderImage = 2;

struct TOwnBaseItem {
  // A folder: IsFolder, PKEY -1, Path its full path ending in a backslash, Caption its name,
  // ImageIndex 0 (root) or 1. An IB: the assignment as OwnBasesFromDataSet reads it.
  TUserBase1C Node;
  TBaseLaunch Base;     // an IB's launch columns; empty for folders
  int32_t Parent = -1;  // index of the parent item; -1 for the root
  int32_t Row = 0;      // position among the parent's children
  std::vector<int32_t> Children;
};

class TOwnBaseTree {
 public:
  // A lone root.
  TOwnBaseTree();

  // Item 0 is the root.
  const std::vector<TOwnBaseItem>& Items() const { return items_; }
  const TOwnBaseItem& operator[](int32_t i) const { return items_[static_cast<size_t>(i)]; }
  size_t Size() const { return items_.size(); }
  size_t BaseCount() const { return items_.size() - folders_.size(); }

  // The first IB item of the assignment `pkey` in tree order, or -1.
  int32_t FindBase(int32_t pkey) const;
  // The folder whose Path is `path`, or -1.
  int32_t FindFolder(const std::string& path) const;

  // How two captions compare in the user's locale (negative, zero, positive).
  using TCompare = std::function<int(const std::string&, const std::string&)>;
  // The tree of `rows` (the user's own IB list in table order): each IB goes under the folder
  // whose Path is the root's caption, a backslash and the IB's Path; folders along that path
  // are made as needed. An empty Path puts the IB under the root. Every level is sorted: an
  // item with children before one without, then by `compare`, table order among equals.
  static TOwnBaseTree Build(const std::vector<TOwnBase>& rows, int32_t user_uid,
                            const TCompare& compare);

 private:
  int32_t AddItem(TOwnBaseItem item, int32_t parent);
  void Sort(const TCompare& compare);

  std::vector<TOwnBaseItem> items_;
  std::unordered_map<std::string, int32_t> folders_;  // Path -> item
  std::unordered_map<int32_t, int32_t> bases_;        // PKEY -> first item in tree order
};

// The parts of a path between backslashes, in order; an empty last part is left out.
std::vector<std::string> SplitPath(std::string_view path);

// Whether an IB captioned `caption` passes the search text `text`: always for an empty text,
// else when the caption holds the text, letter case ignored.
bool CaptionMatches(std::string_view caption, std::string_view text);

// The page of launch buttons for a node: 0 none (folders, kind 0), 1 open (programs and
// documents), 2 the 7.7 modes, 3 8.0 and 8.1, 4 8.2 and 8.3. Other kinds keep `current`.
int ButtonPageFor(const TUserBase1C& node, int current);

// Whether the Configurator and Debugger buttons are offered: to IB administrators, and to
// everyone when the server allows it ("config1c").
bool ConfigButtonsShown(TRoles roles, bool show_config_buttons);

}  // namespace talvenor::launcher
