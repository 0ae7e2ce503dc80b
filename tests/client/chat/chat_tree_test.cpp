#include "client/chat/chat_tree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/domain.h"

namespace talvenor::chat {
namespace {

TDataSet Folders(std::initializer_list<std::tuple<int32_t, int32_t, const char*>> rows) {
  TDataSet d;
  d.AddField("UID", TValueKind::Integer);
  d.AddField("PID", TValueKind::Integer);
  d.AddField("CAPTION", TValueKind::Text);
  for (const auto& [uid, pid, caption] : rows) d.Append({uid, pid, caption});
  return d;
}

TDataSet Users(std::initializer_list<std::tuple<int32_t, int32_t, const char*, const char*>> rows) {
  TDataSet d;
  d.AddField("UID", TValueKind::Integer);
  d.AddField("PID", TValueKind::Integer);
  d.AddField("LOGIN", TValueKind::Text);
  d.AddField("CAPTION", TValueKind::Text);
  for (const auto& [uid, pid, login, caption] : rows) d.Append({uid, pid, login, caption});
  return d;
}

// The tree as one line: nodes by their text, children in brackets; folders marked with /.
std::string Shape(const TChatUser& n) {
  std::string s = (n.IsFolder ? "/" : "") + NodeText(n);
  if (n.Children.empty()) return s;
  s += "[";
  for (size_t i = 0; i < n.Children.size(); ++i) s += (i ? " " : "") + Shape(n.Children[i]);
  return s + "]";
}

TEST(ChatTree, FoldersBreadthFirstSortedAndPruned) {
  // Folder 5 and user 5 share a number; folder 7 and 8 form a cycle beside the root; 9 holds
  // only an empty folder 10; user 1 is the signed-in user; user 6 sits in an unknown folder.
  const TDataSet folders = Folders({{3, 0, "Склад"},
                                    {2, 0, "Бухгалтерия"},
                                    {5, 2, "Касса"},
                                    {7, 8, "Петля А"},
                                    {8, 7, "Петля Б"},
                                    {9, 0, "Пустая"},
                                    {10, 9, "Пустая внутри"},
                                    {2, 5, "Снова"}});
  const TDataSet users = Users({{1, 0, "admin", "Администратор"},
                                {4, 2, "sidorova", "Сидорова"},
                                {5, 5, "kassir", ""},
                                {11, 0, "boss", "Шеф"},
                                {12, 0, "alpha", "Альфа"},
                                {6, 99, "lost", "Потерянный"},
                                {13, 3, "sklad", "Кладовщик"}});
  const TChatUser root = BuildChatTree({folders, users, 1, false, {}, {}});
  EXPECT_EQ(Shape(root),
            "/Пользователи[/Бухгалтерия[/Касса[kassir] Сидорова (sidorova)] "
            "/Склад[Кладовщик (sklad)] Альфа (alpha) Шеф (boss)]");
  EXPECT_EQ(root.UID, 0);
  EXPECT_EQ(root.PID, -1);
  // Node identity is the pair: user 5 lives in folder 5.
  const TChatUser& kassa = root.Children[0].Children[0];
  EXPECT_TRUE(kassa.IsFolder);
  EXPECT_EQ(kassa.UID, 5);
  EXPECT_EQ(kassa.PID, 2);
  EXPECT_FALSE(kassa.Children[0].IsFolder);
  EXPECT_EQ(kassa.Children[0].UID, 5);
  EXPECT_EQ(kassa.Children[0].PID, 5);
}

TEST(ChatTree, OnlyActiveLeavesOutOfflineUsersAndTheirEmptyFolders) {
  const TDataSet folders = Folders({{2, 0, "Отдел"}, {3, 2, "Группа"}});
  const TDataSet users = Users({{10, 0, "on", "Онлайн"},
                                {11, 0, "away", "Отошёл"},
                                {12, 0, "busy", "Занят"},
                                {13, 0, "off", "Выключен"},
                                {14, 3, "deep", "Глубоко"},
                                {15, 0, "unknown", "Неизвестный"}});
  const std::map<std::string, int32_t> status{
      {"on", usOnline}, {"away", usWalked}, {"busy", usBusy}, {"off", usOffline}, {"deep", 0}};
  auto of = [&](const std::string& l) {
    auto it = status.find(l);
    return it == status.end() ? 0 : it->second;
  };
  const TChatUser all = BuildChatTree({folders, users, -1, false, of, {}});
  EXPECT_EQ(Shape(all),
            "/Пользователи[/Отдел[/Группа[Глубоко (deep)]] Выключен (off) Занят (busy) "
            "Неизвестный (unknown) Онлайн (on) Отошёл (away)]");
  const TChatUser active = BuildChatTree({folders, users, -1, true, of, {}});
  EXPECT_EQ(Shape(active), "/Пользователи[Занят (busy) Онлайн (on) Отошёл (away)]");
}

TEST(ChatTree, CaptionOrderIsTheCallersAndTiesGoByLogin) {
  const TDataSet users = Users({{2, 0, "b", "x"}, {3, 0, "a", "x"}, {4, 0, "c", "Y"}});
  // Reversed order, to see that the given comparison decides.
  auto desc = [](const std::string& a, const std::string& b) { return a > b; };
  EXPECT_EQ(Shape(BuildChatTree({Folders({}), users, -1, false, {}, desc})),
            "/Пользователи[x (a) x (b) Y (c)]");
}

TEST(ChatTree, NodeTextAndImages) {
  TChatUser user{7, false, 2, "Иванов И.И.", "ivanov", {}};
  EXPECT_EQ(NodeText(user), "Иванов И.И. (ivanov)");
  user.Caption.clear();
  EXPECT_EQ(NodeText(user), "ivanov");
  const TChatUser folder{2, true, 0, "Отдел", "", {}};
  const TChatUser root{0, true, -1, kChatRootCaption, "", {}};
  EXPECT_EQ(NodeText(folder), "Отдел");

  EXPECT_EQ(NodeImage(root, true, 0), ciRoot);
  EXPECT_EQ(NodeImage(folder, false, 0), ciFolderClosed);
  EXPECT_EQ(NodeImage(folder, true, 0), ciFolderOpen);
  struct Case {
    int32_t status;
    TChatImage node, tab;
  } cases[] = {
      {usOffline, ciUserOffline, ciUserOffline}, {usOnline, ciUserOnline, ciUserOnline},
      {usWalked, ciUserAway, ciUserAway},  // never the offline picture
      {7, ciUserOffline, ciUserOffline},   // a status this client does not know
      {usBusy, ciUserBusy, ciUserBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(NodeImage(user, false, c.status), c.node);
    EXPECT_EQ(TabImage(c.status), c.tab);
  }
}

}  // namespace
}  // namespace talvenor::chat
