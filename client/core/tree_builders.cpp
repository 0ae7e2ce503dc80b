#include "client/core/tree_builders.h"

#include <QString>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "client/core/image_index.h"
#include "common/text.h"

namespace talvenor::client {

namespace {

constexpr int32_t kFolderImage = 1;
constexpr int32_t kUserImage = 18;

int LocaleCompare(const std::string& a, const std::string& b) {
  return QString::localeAwareCompare(QString::fromStdString(a), QString::fromStdString(b));
}

// Column positions of one table, looked up once; a missing column reads as null.
class TColumns {
 public:
  TColumns(const TDataSet& d, std::initializer_list<const char*> names) : d_(d) {
    for (const char* n : names) index_.emplace(n, d.FieldIndex(n));
  }
  const TValue& Get(const TRow& r, const char* name) const {
    static const TValue null;
    const int i = index_.at(name);
    return i < 0 ? null : r[static_cast<size_t>(i)];
  }
  int32_t Int(const TRow& r, const char* name) const { return Get(r, name).AsInteger(); }
  std::string Text(const TRow& r, const char* name) const { return Get(r, name).AsText(); }
  bool Bool(const TRow& r, const char* name) const { return Get(r, name).AsBoolean(); }
  const TDataSet& Data() const { return d_; }

 private:
  const TDataSet& d_;
  std::unordered_map<std::string, int> index_;
};

// The rows of `d` by their PID, in table order.
std::unordered_map<int32_t, std::vector<const TRow*>> ByParent(const TColumns& c) {
  std::unordered_map<int32_t, std::vector<const TRow*>> out;
  for (const TRow& r : c.Data().Rows) out[c.Int(r, "PID")].push_back(&r);
  return out;
}

TGroupRecVT FolderRec(int32_t uid, int32_t pid, std::string caption, int32_t image) {
  TGroupRecVT g;
  g.UID = uid;
  g.PID = pid;
  g.IsFolder = true;
  g.Caption = std::move(caption);
  g.ImageIndex = image;
  return g;
}

// Breadth first from the root: each folder gets its sub-folders, then what `leaves` adds.
// A folder already placed is never placed again, so a cycle in the table cannot loop.
template <class Leaves>
TGroupNode FolderTree(const TDataSet& folders, const char* root_caption, bool expand_all,
                      Leaves leaves) {
  TGroupNode root;
  root.Data = FolderRec(0, 0, root_caption, 0);
  root.Expanded = true;
  const TColumns fc(folders, {"UID", "PID", "CAPTION"});
  const auto children = ByParent(fc);
  std::unordered_set<int32_t> placed{0};
  std::deque<TGroupNode*> queue{&root};
  while (!queue.empty()) {
    TGroupNode& node = *queue.front();
    queue.pop_front();
    if (auto it = children.find(node.Data.UID); it != children.end()) {
      for (const TRow* r : it->second) {
        const int32_t uid = fc.Int(*r, "UID");
        if (!placed.insert(uid).second) continue;
        TGroupNode child;
        child.Data = FolderRec(uid, node.Data.UID, fc.Text(*r, "CAPTION"), kFolderImage);
        child.Expanded = expand_all;
        node.Children.push_back(std::move(child));
      }
    }
    const size_t folders_end = node.Children.size();
    leaves(node);
    // Children are complete now, so their addresses stay put while the queue holds them.
    for (size_t i = 0; i < folders_end; ++i) queue.push_back(&node.Children[i]);
  }
  return root;
}

std::string UserText(const std::string& login, const std::string& caption) {
  return caption.empty() ? login : login + " (" + caption + ")";
}

TGroupNode ItemTree(const TDataSet& folders, const TDataSet& items, const char* root_caption,
                    bool users) {
  const TColumns ic(items, {"UID", "PID", "LOGIN", "CAPTION", "TYPE", "COMMANDLINE"});
  const auto by_parent = ByParent(ic);
  return FolderTree(folders, root_caption, true, [&](TGroupNode& node) {
    auto it = by_parent.find(node.Data.UID);
    if (it == by_parent.end()) return;
    for (const TRow* r : it->second) {
      TGroupNode leaf;
      leaf.Data.UID = ic.Int(*r, "UID");
      leaf.Data.PID = node.Data.UID;
      leaf.Expanded = true;
      if (users) {
        leaf.Data.Caption = UserText(ic.Text(*r, "LOGIN"), ic.Text(*r, "CAPTION"));
        leaf.Data.ImageIndex = kUserImage;
      } else {
        leaf.Data.Caption = ic.Text(*r, "CAPTION");
        leaf.Data.ImageIndex = BasesImageIndex(ic.Int(*r, "TYPE"), ic.Text(*r, "COMMANDLINE"));
      }
      node.Children.push_back(std::move(leaf));
    }
  });
}

void SortTree(TBaseNode& n, bool (*less)(const TBaseNode&, const TBaseNode&)) {
  for (TBaseNode& c : n.Children) SortTree(c, less);
  std::stable_sort(n.Children.begin(), n.Children.end(), less);
}

bool CaptionLess(const TBaseNode& a, const TBaseNode& b) {
  return LocaleCompare(a.Data.Caption, b.Data.Caption) < 0;
}

TBaseNode BasesRoot(int32_t user_uid) {
  TBaseNode root;
  root.Data.IsFolder = true;
  root.Data.USER_UID = user_uid;
  root.Data.PKEY = -1;
  root.Data.Path = std::string(kBasesRootCaption) + "\\";
  root.Data.Caption = kBasesRootCaption;
  root.Data.ImageIndex = 0;
  root.Expanded = true;
  return root;
}

// The user's assignments, in table order, each completed from its IB; assignments whose IB
// is not in the IB table are left out.
std::vector<TUserBase1C> Assignments(const TClientTables& t, int32_t user_uid) {
  const TColumns ub(t.Table(TTableId::UsersBasesTable),
                    {"USER_UID", "BASE_UID", "LOGIN", "PASS", "PATH", "AUTOLOGIN", "EXEC_PARAMS",
                     "P1C_RUNMODE", "PKEY"});
  const TColumns b(t.Table(TTableId::BasesTable),
                   {"UID", "CAPTION", "SHOWING", "TYPE", "COMMANDLINE"});
  std::unordered_map<int32_t, const TRow*> bases;
  for (const TRow& r : b.Data().Rows) bases.emplace(b.Int(r, "UID"), &r);
  std::vector<TUserBase1C> out;
  for (const TRow& r : ub.Data().Rows) {
    if (ub.Int(r, "USER_UID") != user_uid) continue;
    auto it = bases.find(ub.Int(r, "BASE_UID"));
    if (it == bases.end()) continue;
    const TRow& ib = *it->second;
    TUserBase1C u;
    u.USER_UID = user_uid;
    u.BASE_UID = ub.Int(r, "BASE_UID");
    u.Login = ub.Text(r, "LOGIN");
    u.Pass = ub.Text(r, "PASS");
    u.Path = ub.Text(r, "PATH");
    u.AutoLogin = ub.Bool(r, "AUTOLOGIN");
    u.EXEC_PARAMS = ub.Text(r, "EXEC_PARAMS");
    u.P1C_RUNMODE = static_cast<uint8_t>(ub.Int(r, "P1C_RUNMODE"));
    u.PKEY = ub.Int(r, "PKEY");
    u.BaseType = static_cast<uint8_t>(b.Int(ib, "TYPE"));
    u.Showing = b.Bool(ib, "SHOWING");
    u.Caption = b.Text(ib, "CAPTION");
    u.ImageIndex = BasesImageIndex(u.BaseType, b.Text(ib, "COMMANDLINE"));
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<std::string> PathParts(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string_view p : Split(path, '\\'))
    if (!p.empty()) parts.emplace_back(p);
  return parts;
}

TBaseNode& FolderChild(TBaseNode& parent, const std::string& caption, std::string path,
                       int32_t state_image) {
  for (TBaseNode& c : parent.Children)
    if (c.Data.IsFolder && c.Data.Path == path) return c;
  TBaseNode f;
  f.Data.IsFolder = true;
  f.Data.PKEY = -1;
  f.Data.Path = std::move(path);
  f.Data.Caption = caption;
  f.Data.ImageIndex = kFolderImage;
  f.StateImage = state_image;
  parent.Children.push_back(std::move(f));
  return parent.Children.back();
}

std::string Detail(const TColumns& c, const TRow& r) {
  const int32_t kind = c.Int(r, "TYPE");
  int32_t place = bpFile;
  switch (kind) {
    case btApplication: return c.Text(r, "COMMANDLINE");
    case bt1C80:
    case bt1C81: place = c.Int(r, "P1C_80_81_TYPE"); break;
    case bt1C82: place = c.Int(r, "P1C_82_TYPE"); break;
    case bt1C83: place = c.Int(r, "P1C_83_TYPE"); break;
    default: break;
  }
  if (place == bpServer) return c.Text(r, "P1C_8_SERVER") + "\\" + c.Text(r, "P1C_8_IB");
  if (place == bpWeb) return c.Text(r, "P1C_8_WEB");
  return c.Text(r, "P1C_FILE_DB");
}

}  // namespace

bool TreeOrderLess(const TBaseNode& a, const TBaseNode& b) {
  const bool ca = !a.Children.empty(), cb = !b.Children.empty();
  if (ca != cb) return ca;
  return LocaleCompare(a.Data.Caption, b.Data.Caption) < 0;
}

TGroupNode FillTreeUsersVirtualTree(const TClientTables& t) {
  auto lock = t.LockUsers();
  return ItemTree(t.Table(TTableId::GUsersTable), t.Table(TTableId::UsersTable), kUsersRootCaption,
                  true);
}

TGroupNode FillTreeBasesVirtualTree(const TClientTables& t) {
  auto lock = t.LockBases();
  return ItemTree(t.Table(TTableId::GBasesTable), t.Table(TTableId::BasesTable), kBasesRootCaption,
                  false);
}

TGroupNode FillGroupsUsers(const TClientTables& t) {
  auto lock = t.LockUsers();
  return FolderTree(t.Table(TTableId::GUsersTable), kUsersRootCaption, false, [](TGroupNode&) {});
}

TGroupNode FillGroupsBases(const TClientTables& t) {
  auto lock = t.LockBases();
  return FolderTree(t.Table(TTableId::GBasesTable), kBasesRootCaption, false, [](TGroupNode&) {});
}

TBaseNode FillUsersBases1CVirtualTree(const TClientTables& t, int32_t user_uid) {
  TBaseNode root = BasesRoot(user_uid);
  {
    auto lock = t.LockBases();
    for (TUserBase1C& u : Assignments(t, user_uid)) {
      TBaseNode* parent = &root;
      std::string path = root.Data.Path;
      for (const std::string& part : PathParts(u.Path)) {
        path += part + "\\";
        parent = &FolderChild(*parent, part, path, -1);
      }
      TBaseNode leaf;
      leaf.Data = std::move(u);
      parent->Children.push_back(std::move(leaf));
    }
  }
  SortTree(root, &TreeOrderLess);
  return root;
}

TBaseNode UserBasesToTreeView(const TClientTables& t, int32_t user_uid) {
  TBaseNode root = BasesRoot(user_uid);
  root.StateImage = 1;
  {
    auto lock = t.LockBases();
    for (TUserBase1C& u : Assignments(t, user_uid)) {
      TBaseNode* parent = &root;
      std::string path = root.Data.Path;
      for (const std::string& part : PathParts(u.Path)) {
        path += part + "\\";
        parent = &FolderChild(*parent, part, path, 1);
      }
      TBaseNode leaf;
      leaf.Data = std::move(u);
      parent->Children.push_back(std::move(leaf));
    }
  }
  SortTree(root, &CaptionLess);
  return root;
}

std::vector<TBaseListItem> RebuildBases(const TClientTables& t, int32_t folder_uid,
                                        const std::set<int32_t>& selected) {
  std::vector<TBaseListItem> out;
  {
    auto lock = t.LockBases();
    const TColumns c(
        t.Table(TTableId::BasesTable),
        {"UID", "PID", "CAPTION", "TYPE", "COMMANDLINE", "SHOWING", "P1C_FILE_DB", "P1C_80_81_TYPE",
         "P1C_82_TYPE", "P1C_83_TYPE", "P1C_8_SERVER", "P1C_8_IB", "P1C_8_WEB"});
    for (const TRow& r : c.Data().Rows) {
      if (c.Int(r, "PID") != folder_uid) continue;
      TBaseListItem item;
      item.Caption = c.Text(r, "CAPTION");
      item.ImageIndex = BasesImageIndex(c.Int(r, "TYPE"), c.Text(r, "COMMANDLINE"));
      item.Detail = Detail(c, r);
      item.Base.UID = c.Int(r, "UID");
      item.Base.Showing = c.Bool(r, "SHOWING");
      item.Selected = selected.count(item.Base.UID) > 0;
      out.push_back(std::move(item));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const TBaseListItem& a, const TBaseListItem& b) {
    return LocaleCompare(a.Caption, b.Caption) < 0;
  });
  return out;
}

}  // namespace talvenor::client
