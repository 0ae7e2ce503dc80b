#include "client/chat/chat_tree.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "common/domain.h"

namespace talvenor::chat {

namespace {

struct TColumns {
  TColumns(const TDataSet& d)
      : Uid(d.FieldIndex("UID")),
        Pid(d.FieldIndex("PID")),
        Login(d.FieldIndex("LOGIN")),
        Caption(d.FieldIndex("CAPTION")) {}
  int Uid, Pid, Login, Caption;
};

const TValue& Cell(const TRow& r, int i) {
  static const TValue null;
  return i < 0 || static_cast<size_t>(i) >= r.size() ? null : r[static_cast<size_t>(i)];
}

// The rows of a table by their PID, in table order.
std::unordered_map<int32_t, std::vector<const TRow*>> ByParent(const TDataSet& d, int pid) {
  std::unordered_map<int32_t, std::vector<const TRow*>> out;
  for (const TRow& r : d.Rows) out[Cell(r, pid).AsInteger()].push_back(&r);
  return out;
}

// Folders without users anywhere below them go; the root stays.
void Prune(TChatUser& node) {
  for (TChatUser& c : node.Children)
    if (c.IsFolder) Prune(c);
  std::erase_if(node.Children, [](const TChatUser& c) { return c.IsFolder && c.Children.empty(); });
}

void Sort(TChatUser& node, const TChatTreeSource& s) {
  std::stable_sort(node.Children.begin(), node.Children.end(),
                   [&](const TChatUser& a, const TChatUser& b) {
                     if (a.IsFolder != b.IsFolder) return a.IsFolder;
                     if (s.CaptionLess) {
                       if (s.CaptionLess(a.Caption, b.Caption)) return true;
                       if (s.CaptionLess(b.Caption, a.Caption)) return false;
                     } else if (a.Caption != b.Caption) {
                       return a.Caption < b.Caption;
                     }
                     return a.Login < b.Login;
                   });
  for (TChatUser& c : node.Children)
    if (c.IsFolder) Sort(c, s);
}

}  // namespace

TChatUser BuildChatTree(const TChatTreeSource& s) {
  TChatUser root;
  root.UID = 0;
  root.IsFolder = true;
  root.PID = -1;
  root.Caption = kChatRootCaption;

  const TColumns fc(s.Folders);
  const TColumns uc(s.Users);
  const auto folders = ByParent(s.Folders, fc.Pid);
  const auto users = ByParent(s.Users, uc.Pid);

  std::unordered_set<int32_t> placed{0};
  std::deque<TChatUser*> queue{&root};
  while (!queue.empty()) {
    TChatUser& node = *queue.front();
    queue.pop_front();
    if (auto it = folders.find(node.UID); it != folders.end()) {
      for (const TRow* r : it->second) {
        const int32_t uid = Cell(*r, fc.Uid).AsInteger();
        if (!placed.insert(uid).second) continue;
        TChatUser f;
        f.UID = uid;
        f.IsFolder = true;
        f.PID = node.UID;
        f.Caption = Cell(*r, fc.Caption).AsText();
        node.Children.push_back(std::move(f));
      }
    }
    const size_t folders_end = node.Children.size();
    if (auto it = users.find(node.UID); it != users.end()) {
      for (const TRow* r : it->second) {
        const int32_t uid = Cell(*r, uc.Uid).AsInteger();
        if (uid == s.OwnUID) continue;
        std::string login = Cell(*r, uc.Login).AsText();
        if (s.OnlyActive && (!s.Status || s.Status(login) == usOffline)) continue;
        TChatUser u;
        u.UID = uid;
        u.PID = node.UID;
        u.Login = std::move(login);
        u.Caption = Cell(*r, uc.Caption).AsText();
        node.Children.push_back(std::move(u));
      }
    }
    // The children are complete, so their addresses stay put while the queue holds them.
    for (size_t i = 0; i < folders_end; ++i) queue.push_back(&node.Children[i]);
  }
  Prune(root);
  Sort(root, s);
  return root;
}

std::string NodeText(const TChatUser& node) {
  if (node.Caption.empty()) return node.Login;
  if (node.IsFolder) return node.Caption;
  return node.Caption + " (" + node.Login + ")";
}

TChatImage NodeImage(const TChatUser& node, bool expanded, int32_t status) {
  if (node.IsFolder) {
    if (node.PID < 0) return ciRoot;
    return expanded ? ciFolderOpen : ciFolderClosed;
  }
  return TabImage(status);
}

// Away and offline looked alike in the tree while the counter counted the away user as
// online: each status has a picture of its own.
TChatImage TabImage(int32_t status) {
  switch (status) {
    case usOnline: return ciUserOnline;
    case usWalked: return ciUserAway;
    case usBusy: return ciUserBusy;
    default: return ciUserOffline;
  }
}

}  // namespace talvenor::chat
