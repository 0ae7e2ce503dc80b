// The rules of the administration screens as tables: where folders may be dropped, which
// folder holds the administrator, how users are listed and found.

#include <gtest/gtest.h>

#include "client/admin/core/folder_rules.h"
#include "client/admin/core/user_list.h"
#include "client/core/active_users.h"

namespace talvenor::client::admin {
namespace {

// 2 and 5 at the root; 3 in 2; 4 in 3.
TDataSet Folders() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("PID", TValueKind::Integer);
  ds.AddField("CAPTION", TValueKind::Text);
  ds.Rows = {{2, 0, "Отдел"}, {3, 2, "Группа"}, {4, 3, "Подгруппа"}, {5, 0, "Склад"}};
  return ds;
}

TDataSet Users() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("PID", TValueKind::Integer);
  ds.AddField("LOGIN", TValueKind::Text);
  ds.AddField("CAPTION", TValueKind::Text);
  ds.AddField("EMAIL", TValueKind::Text);
  ds.Rows = {{1, 4, "admin", "Администратор", TValue()},
             {7, 5, "Петров", "Пётр Петров", "p@x"},
             {8, 5, "alex", "Алексей Смирнов", TValue()},
             {9, 5, "boris", "Борис", TValue()}};
  return ds;
}

TEST(AdminFolderRules, WhereAFolderMayBeDropped) {
  const struct {
    int32_t Dragged, Target;
    TFolderDrop Verdict;
  } cases[] = {
      {3, 5, TFolderDrop::Allowed},    {3, 0, TFolderDrop::Allowed},
      {4, 2, TFolderDrop::Allowed},    {0, 5, TFolderDrop::Root},
      {2, 2, TFolderDrop::IntoItself}, {2, 4, TFolderDrop::IntoItself},
      {3, 2, TFolderDrop::SameParent}, {5, 0, TFolderDrop::SameParent},
  };
  const TDataSet folders = Folders();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Dragged) + " -> " + std::to_string(c.Target));
    EXPECT_EQ(FolderDrop(folders, c.Dragged, c.Target), c.Verdict);
  }
}

TEST(AdminFolderRules, TheFolderHoldingTheAdministratorAndEveryFolderAboveIt) {
  const struct {
    int32_t Folder;
    const char* Login;
    bool Holds;
  } cases[] = {
      {4, "admin", true}, {3, "admin", true}, {2, "ADMIN", true}, {5, "admin", false},
      {0, "admin", false}, {5, "петров", true}, {2, "петров", false}, {2, "nobody", false},
  };
  const TDataSet folders = Folders(), users = Users();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Folder) + " " + c.Login);
    EXPECT_EQ(FolderHoldsUser(folders, users, c.Folder, c.Login), c.Holds);
  }
}

TEST(AdminUserList, UsersOfAFolderSortedByLoginWithTheirPictures) {
  TActiveUsers active;
  active.Set("boris", 2);  // away counts as online
  active.Set("alex", 0);
  const std::vector<TUserListRow> rows = UsersOfFolder(Users(), 5, active, "Петров");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Login, "alex");
  EXPECT_EQ(rows[0].Image, kImageUserOffline);
  EXPECT_EQ(rows[1].Login, "boris");
  EXPECT_EQ(rows[1].Image, kImageUserOnline);
  // The administrator's own login is always shown online.
  EXPECT_EQ(rows[2].Login, "Петров");
  EXPECT_EQ(rows[2].Image, kImageUserOnline);
  EXPECT_EQ(rows[2].Email, "p@x");
  EXPECT_TRUE(UsersOfFolder(Users(), 3, active, "admin").empty());
}

TEST(AdminUserList, SearchMatchesLoginOrFullNameWithoutCaseAndGoesOn) {
  const TDataSet users = Users();
  const struct {
    const char* Text;
    int After;
    std::optional<int32_t> Uid;
  } cases[] = {
      {"ПЕТР", -1, 7},        {"смир", -1, 8}, {"ADM", -1, 1}, {"Bor", -1, 9},
      {"о", -1, 1},           {"о", 0, 7},  // Cyrillic: every full name holds one
      {"о", 3, std::nullopt},                // after the last row: the search is over
      {"", -1, std::nullopt}, {"нет такого", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " after " + std::to_string(c.After));
    const auto found = FindUser(users, c.Text, c.After);
    EXPECT_EQ(found ? std::optional<int32_t>(found->UID) : std::nullopt, c.Uid);
  }
  EXPECT_EQ(FindUser(users, "борис", -1)->Folder, 5);
}

}  // namespace
}  // namespace talvenor::client::admin
