// The hub's tables and what is built from them: pictures, folder walks, trees and lists,
// and the reading of pushed records.

#include <gtest/gtest.h>

#include "client/core/active_users.h"
#include "client/core/folder_walk.h"
#include "client/core/image_index.h"
#include "client/core/push_reader.h"
#include "client/core/tree_builders.h"

namespace talvenor::client {
namespace {

// A data set from a header and rows of values.
TDataSet Table(std::vector<std::pair<const char*, TValueKind>> fields, std::vector<TRow> rows) {
  TDataSet d;
  for (auto [name, kind] : fields) d.AddField(name, kind);
  for (TRow& r : rows) d.Append(std::move(r));
  return d;
}

TDataSet Folders(std::vector<TRow> rows) {
  return Table(
      {{"UID", TValueKind::Integer}, {"PID", TValueKind::Integer}, {"CAPTION", TValueKind::Text}},
      std::move(rows));
}

TDataSet Bases(std::vector<TRow> rows) {
  return Table({{"UID", TValueKind::Integer},
                {"PID", TValueKind::Integer},
                {"CAPTION", TValueKind::Text},
                {"TYPE", TValueKind::Integer},
                {"COMMANDLINE", TValueKind::Text},
                {"SHOWING", TValueKind::Boolean},
                {"P1C_FILE_DB", TValueKind::Text},
                {"P1C_83_TYPE", TValueKind::Integer},
                {"P1C_8_SERVER", TValueKind::Text},
                {"P1C_8_IB", TValueKind::Text},
                {"P1C_8_WEB", TValueKind::Text}},
               std::move(rows));
}

TDataSet Assignments(std::vector<TRow> rows) {
  return Table({{"PKEY", TValueKind::Integer},
                {"USER_UID", TValueKind::Integer},
                {"BASE_UID", TValueKind::Integer},
                {"LOGIN", TValueKind::Text},
                {"PATH", TValueKind::Text}},
               std::move(rows));
}

std::vector<std::string> Captions(const TBaseNode& n) {
  std::vector<std::string> out;
  for (const TBaseNode& c : n.Children) out.push_back(c.Data.Caption);
  return out;
}

TEST(ImageIndex, KindsAndExtensions) {
  struct {
    int kind;
    const char* line;
    int image;
  } cases[] = {
      {1, "/home/u/report.docx", 6},
      {1, "/home/u/plan.ods", 7},
      {1, "/srv/scan.djvu", 8},
      {1, "/home/u/REPORT.DOCX", 5},  // case counts
      {1, "/usr/bin/gedit", 5},
      {1, "/opt/v1.2/run", 5},  // a dot in a folder only
      {1, "https://portal/page", 5},
      {2, "", 9},
      {3, "", 13},
      {4, "", 13},
      {5, "", 15},
      {6, "", 15},
      {0, "", 4},
      {7, "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.line);
    EXPECT_EQ(BasesImageIndex(c.kind, c.line), c.image);
  }
  EXPECT_EQ(StatusImageIndex(usOffline), 3);
  EXPECT_EQ(StatusImageIndex(usBusy), 5);
  EXPECT_EQ(StatusImageIndex(usWalked), 4);
}

TEST(FolderWalk, BreadthFirstAndShowHide) {
  // 10 holds 11 and 12; 11 holds 13; 13 points back at 10 (a cycle); 20 is elsewhere.
  const TDataSet folders =
      Folders({{13, 11, "c"}, {11, 10, "a"}, {20, 0, "x"}, {12, 10, "b"}, {10, 13, "root"}});
  EXPECT_EQ(CollectFolders(folders, 10), (std::vector<int32_t>{10, 11, 12, 13}));
  EXPECT_EQ(CollectFolders(folders, 99), (std::vector<int32_t>{99}));

  const TDataSet bases = Bases({{1, 11, "in 11", 6, "", true},
                                {2, 13, "in 13", 6, "", false},
                                {3, 20, "elsewhere", 6, "", false}});
  EXPECT_EQ(BasesToShowHide(folders, bases, 10, true), (std::vector<int32_t>{2}));
  EXPECT_EQ(BasesToShowHide(folders, bases, 10, false), (std::vector<int32_t>{1}));
  EXPECT_TRUE(BasesToShowHide(folders, bases, 20, false).empty());  // nothing to change
}

TEST(TreeBuilders, FolderTreesAndTheUsersTree) {
  TClientTables t;
  t.Replace(TTableId::GUsersTable,
            Folders({{3, 2, "Бухгалтерия"}, {2, 0, "Офис"}, {4, 4, "loop"}}));
  t.Replace(TTableId::UsersTable,
            Table({{"UID", TValueKind::Integer},
                   {"PID", TValueKind::Integer},
                   {"LOGIN", TValueKind::Text},
                   {"CAPTION", TValueKind::Text}},
                  {{1, 0, "admin", "Администратор"}, {5, 3, "ivanov", ""}, {6, 2, "petrov", "П"}}));
  const TGroupNode users = FillTreeUsersVirtualTree(t);
  EXPECT_EQ(users.Data.Caption, "Пользователи");
  EXPECT_TRUE(users.Data.IsFolder);
  ASSERT_EQ(users.Children.size(), 2u);  // folder "Офис", then user admin; "loop" unreachable
  EXPECT_EQ(users.Children[0].Data.Caption, "Офис");
  EXPECT_EQ(users.Children[0].Data.ImageIndex, 1);
  EXPECT_EQ(users.Children[1].Data.Caption, "admin (Администратор)");
  EXPECT_EQ(users.Children[1].Data.ImageIndex, 18);
  const TGroupNode& office = users.Children[0];
  ASSERT_EQ(office.Children.size(), 2u);
  EXPECT_EQ(office.Children[0].Data.Caption, "Бухгалтерия");
  EXPECT_EQ(office.Children[1].Data.Caption, "petrov (П)");
  EXPECT_EQ(office.Children[0].Children.at(0).Data.Caption, "ivanov");
  EXPECT_TRUE(office.Children[0].Expanded);

  const TGroupNode groups = FillGroupsUsers(t);
  EXPECT_TRUE(groups.Expanded);
  ASSERT_EQ(groups.Children.size(), 1u);
  EXPECT_FALSE(groups.Children[0].Expanded);
  EXPECT_EQ(groups.Children[0].Children.at(0).Data.UID, 3);
}

TEST(TreeBuilders, AUsersBasesByTheirPaths) {
  TClientTables t;
  t.Replace(TTableId::BasesTable, Bases({{1, 0, "Зарплата", 6, "", true},
                                         {2, 0, "Архив 2020", 5, "", false},
                                         {3, 0, "Отчёт", 1, "/d/r.xlsx", true},
                                         {4, 0, "Чужая", 6, "", true}}));
  t.Replace(TTableId::UsersBasesTable, Assignments({{10, 7, 2, "", "Sales\\Archive\\"},
                                                    {11, 7, 1, "buh", "Sales\\"},
                                                    {12, 7, 3, "", ""},
                                                    {13, 8, 4, "", ""},
                                                    {14, 7, 99, "", "Gone\\"}}));
  const TBaseNode tree = FillUsersBases1CVirtualTree(t, 7);
  EXPECT_EQ(tree.Data.Caption, "Информационные базы");
  EXPECT_TRUE(tree.Expanded);
  // The folder first (it has children), then the IB; the assignment of a missing IB is gone.
  ASSERT_EQ(Captions(tree), (std::vector<std::string>{"Sales", "Отчёт"}));
  const TBaseNode& sales = tree.Children[0];
  EXPECT_EQ(sales.Data.Path, "Информационные базы\\Sales\\");
  EXPECT_EQ(sales.Data.PKEY, -1);
  ASSERT_EQ(Captions(sales), (std::vector<std::string>{"Archive", "Зарплата"}));
  EXPECT_EQ(sales.Children[1].Data.Login, "buh");
  EXPECT_EQ(sales.Children[1].Data.PKEY, 11);
  EXPECT_EQ(sales.Children[1].Data.ImageIndex, 15);
  const TUserBase1C& archive = sales.Children[0].Children.at(0).Data;
  EXPECT_EQ(archive.Caption, "Архив 2020");
  EXPECT_FALSE(archive.Showing);
  EXPECT_EQ(tree.Children[1].Data.ImageIndex, 7);

  const TBaseNode plain = UserBasesToTreeView(t, 7);
  EXPECT_EQ(plain.StateImage, 1);
  EXPECT_EQ(plain.Children.at(0).StateImage, 1);
  EXPECT_EQ(plain.Children.at(1).StateImage, -1);
  EXPECT_TRUE(UserBasesToTreeView(t, 5).Children.empty());  // a lone root
}

TEST(TreeBuilders, IBListOfAFolder) {
  TClientTables t;
  t.Replace(TTableId::BasesTable, Bases({{1, 5, "Б", 6, "", true, "", 1, "srv1", "zup"},
                                         {2, 5, "А", 6, "", false, "", 2, "", "", "https://web/ib"},
                                         {3, 5, "В", 6, "", true, "/srv/1c/file", 0},
                                         {4, 5, "Г", 1, "/usr/bin/calc", true},
                                         {5, 6, "other", 6, "", true}}));
  const auto items = RebuildBases(t, 5, {3});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Caption, "А");
  EXPECT_EQ(items[0].Detail, "https://web/ib");
  EXPECT_FALSE(items[0].Base.Showing);
  EXPECT_EQ(items[1].Detail, "srv1\\zup");
  EXPECT_EQ(items[2].Detail, "/srv/1c/file");
  EXPECT_TRUE(items[2].Selected);
  EXPECT_EQ(items[3].Detail, "/usr/bin/calc");
  EXPECT_EQ(items[3].ImageIndex, 5);
}

class TRecorder : public IPushTarget {
 public:
  std::vector<std::string> Seen;
  void OnOnline(const std::string& l) override { Seen.push_back("online " + l); }
  void OnOffline(const std::string& l) override { Seen.push_back("offline " + l); }
  void OnChat(const std::string& f, const std::string& t, TDateTime) override {
    Seen.push_back("chat " + f + ": " + t);
  }
  void OnStatus(const std::string& l, int32_t s) override {
    Seen.push_back("status " + l + " " + std::to_string(s));
  }
  void OnRelogin(const std::string& sid) override { Seen.push_back("relogin " + sid); }
  void OnTable(TTableId t, TDataSet d) override {
    Seen.push_back(std::string("table ") + PushName(t) + " " + std::to_string(d.RowCount()));
  }
  void OnClearCache() override { Seen.push_back("clear"); }
  void OnHistory(const std::string& l1, const std::string&, TDataSet d) override {
    Seen.push_back("history " + l1 + " " + std::to_string(d.RowCount()));
  }
};

TEST(PushReader, AppliesInOrderAndSkipsWhatItCannotRead) {
  TDataSet users = Folders({{1, 0, "a"}, {2, 0, "b"}});
  TArray batch{
      TValue(7),  // not a record
      TRecord{{"CMD", 0}, {"login", "ivanov"}},
      TRecord{{"CMD", 9}, {"login", "x"}},  // unknown code
      TRecord{{"login", "no code"}},
      TRecord{{"CMD", 5}, {"table", "users"}, {"data", users}},         // lower case still USERS
      TRecord{{"CMD", 5}, {"table", "PEOPLE"}, {"data", users}},        // unknown table
      TRecord{{"CMD", 5}, {"table", "BASES"}, {"data", "text"}},        // not a data set
      TRecord{{"CMD", 3}, {"login", "ivanov"}, {"status", TRecord{}}},  // wrong kind
      TRecord{{"CMD", 3}, {"login", "ivanov"}, {"status", 3}},
      TRecord{{"cmd", 2}, {"from", "petrov"}, {"text", "привет"}},  // names without case
      TRecord{{"CMD", 1}, {"logout", "ivanov"}},
      TRecord{{"CMD", 4}, {"sid", TValue::String("s2")}},
      TRecord{{"CMD", 6}},
      TRecord{{"CMD", 7}, {"login1", "petrov"}, {"data", users}},
  };
  TRecorder r;
  ReadPushes(std::move(batch), r);
  EXPECT_EQ(r.Seen, (std::vector<std::string>{"online ivanov", "table USERS 2", "status ivanov 3",
                                              "chat petrov: привет", "offline ivanov", "relogin s2",
                                              "clear", "history petrov 2"}));
}

TEST(ActiveUsers, LoginsWithoutRegardToCase) {
  TActiveUsers a;
  EXPECT_EQ(a.Status("ivanov"), usOffline);
  a.Set("Ivanov", usOnline);
  a.Set("petrov", usBusy);
  a.Set("IVANOV", usWalked);
  EXPECT_EQ(a.Status("ivanov"), usWalked);
  EXPECT_EQ(a.Entries(), (std::vector<std::pair<std::string, int32_t>>{{"Ivanov", usWalked},
                                                                       {"petrov", usBusy}}));
  a.Clear();
  EXPECT_EQ(a.size(), 0u);
}

}  // namespace
}  // namespace talvenor::client

#include "client/core/given_uids.h"

namespace talvenor::client {
namespace {

// The numbers the server gave reach the rows, the references of other tables and the
// edits not sent yet, and nothing of it is logged as a new edit.
TEST(GivenUids, RewriteRowsReferencesAndUnsentEdits) {
  TClientTables t;
  TDataSet folders;
  folders.AddField("UID", TValueKind::Integer);
  folders.AddField("PID", TValueKind::Integer);
  folders.Rows = {{5, 0}};
  t.Replace(TTableId::GUsersTable, folders);
  TDataSet users;
  users.AddField("UID", TValueKind::Integer);
  users.AddField("PID", TValueKind::Integer);
  t.Replace(TTableId::UsersTable, users);
  {
    auto lock = t.LockUsers();
    TDataSet& f = t.Table(TTableId::GUsersTable);
    EXPECT_EQ(NextPlaceholder(f), -1);
    f.Append({-1, 0});
    EXPECT_EQ(NextPlaceholder(f), -2);
    f.Append({-2, -1});
    t.TakeChanges(TTableId::GUsersTable);  // sent
    TDataSet& u = t.Table(TTableId::UsersTable);
    u.Append({-1, -2});  // waits for its folder's number
  }
  const TGivenUids ids = GivenUidsOf(TRecord{
      {"ids", TArray{TRecord{{"from", -1}, {"uid", 7}}, TRecord{{"from", -2}, {"uid", 8}},
                     TRecord{{"from", 0}, {"uid", 9}}}}});
  EXPECT_EQ(ids, (TGivenUids{{-1, 7}, {-2, 8}}));
  EXPECT_TRUE(GivenUidsOf(TValue()).empty());
  ApplyGivenUids(t, TTableId::GUsersTable, ids);

  auto lock = t.LockUsers();
  const TDataSet& f = t.Table(TTableId::GUsersTable);
  EXPECT_EQ(f.Rows, (std::vector<TRow>{{5, 0}, {7, 0}, {8, 7}}));
  EXPECT_TRUE(f.Changes.empty());
  const TDataSet& u = t.Table(TTableId::UsersTable);
  // The user's own placeholder is of another table and stays.
  EXPECT_EQ(u.Rows, (std::vector<TRow>{{-1, 8}}));
  ASSERT_EQ(u.Changes.size(), 1u);
  EXPECT_EQ(u.Changes[0].NewRow, (TRow{-1, 8}));
}

}  // namespace
}  // namespace talvenor::client
