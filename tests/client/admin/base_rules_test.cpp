// The IB administration's rules as tables: who is listed beside an IB and who a message to
// its users reaches, and the IB search over its copy of the IB table.

#include <gtest/gtest.h>

#include "client/admin/core/base_search.h"
#include "client/admin/core/base_users.h"
#include "client/core/active_users.h"

namespace talvenor::client::admin {
namespace {

TDataSet Users() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("LOGIN", TValueKind::Text);
  ds.AddField("CAPTION", TValueKind::Text);
  ds.AddField("EMAIL", TValueKind::Text);
  ds.AddField("PHONE", TValueKind::Text);
  ds.Rows = {{1, "admin", "Администратор", TValue(), TValue()},
             {2, "Петров", "Пётр Петров", "p@x", "101"},
             {3, "alex", "Алексей", TValue(), TValue()},
             {4, "boris", "Борис", TValue(), TValue()},
             {5, "vera", "Вера", TValue(), TValue()}};
  return ds;
}

// IB 10: admin, Петров (twice, with two logins of the IB), alex, boris; IB 11: vera;
// IB 12: nobody; an assignment of a user who is gone.
TDataSet Assignments() {
  TDataSet ds;
  ds.AddField("USER_UID", TValueKind::Integer);
  ds.AddField("BASE_UID", TValueKind::Integer);
  ds.Rows = {{1, 10}, {2, 10}, {3, 10}, {2, 10}, {4, 10}, {5, 11}, {99, 10}};
  return ds;
}

TEST(AdminBaseUsers, TheUsersOfAnIbOnceEachByLoginWithTheirPictures) {
  TActiveUsers active;
  active.Set("boris", 3);
  const std::vector<TUserListRow> rows = UsersOfBase(Users(), Assignments(), 10, active, "admin");
  std::vector<std::string> logins;
  for (const TUserListRow& r : rows) logins.push_back(r.Login);
  EXPECT_EQ(logins, (std::vector<std::string>{"admin", "alex", "boris", "Петров"}));
  EXPECT_EQ(rows[0].Image, kImageUserOnline);  // oneself
  EXPECT_EQ(rows[1].Image, kImageUserOffline);
  EXPECT_EQ(rows[2].Image, kImageUserOnline);
  EXPECT_EQ(rows[3].Caption, "Пётр Петров");
  EXPECT_EQ(rows[3].Email, "p@x");
  EXPECT_EQ(rows[3].Phone, "101");
  EXPECT_TRUE(UsersOfBase(Users(), Assignments(), 12, active, "admin").empty());
}

TEST(AdminBaseUsers, AMessageReachesEachOtherUserOnceAndTheActiveOnesWhenAsked) {
  TActiveUsers active;
  active.Set("Петров", 1);
  active.Set("ADMIN", 1);
  active.Set("alex", 0);  // signed out again
  active.Set("vera", 2);
  const struct {
    int32_t Base;
    bool OnlyActive;
    std::vector<std::string> To;
    const char* Report;
  } cases[] = {
      {10, false, {"Петров", "alex", "boris"}, "Сообщение отправлено 3 пользователям"},
      {10, true, {"Петров"}, "Сообщение отправлено 1 пользователям"},
      {11, true, {"vera"}, "Сообщение отправлено 1 пользователям"},
      {12, false, {}, "Сообщение не отправлено никому"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Base) + (c.OnlyActive ? " active" : " all"));
    const auto to = BaseRecipients(Users(), Assignments(), c.Base, active, "Admin", c.OnlyActive);
    EXPECT_EQ(to, c.To);
    EXPECT_EQ(MessageReport(to.size()), c.Report);
  }
}

TDataSet Bases(bool with_comment) {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("PID", TValueKind::Integer);
  ds.AddField("CAPTION", TValueKind::Text);
  if (with_comment) ds.AddField("comment", TValueKind::Text);
  const std::vector<TRow> rows = {{10, 0, "Бухгалтерия", "главная"},
                                  {11, 2, "Зарплата", TValue()},
                                  {12, 3, "Торговля", "склад ГЛАВНЫЙ"},
                                  {13, 2, "Бухгалтерия филиала", "старая"}};
  for (TRow r : rows) {
    r.resize(ds.Fields.size());
    ds.Rows.push_back(std::move(r));
  }
  return ds;
}

TEST(AdminBaseSearch, FindsByNameOrCommentDownOrUpAndGoesOnFromTheLastFind) {
  struct TStep {
    const char* Text;
    bool Down;
    std::optional<int32_t> Uid;
  };
  const struct {
    const char* Name;
    bool WithComment;
    std::vector<TStep> Steps;
  } cases[] = {
      {"down, then over and from the start again", true,
       {{"БУХ", true, 10}, {"БУХ", true, 13}, {"БУХ", true, std::nullopt}, {"бух", true, 10}}},
      {"a comment, without regard to case", true,
       {{"главн", true, 10}, {"главн", true, 12}, {"главн", true, std::nullopt}}},
      {"up starts at the last row", true, {{"бух", false, 13}, {"бух", false, 10},
                                           {"бух", false, std::nullopt}}},
      {"a new text starts again", true, {{"бух", true, 10}, {"торг", true, 12}, {"бух", true, 10}}},
      {"without a comment column: names only", false, {{"главн", true, std::nullopt},
                                                       {"зарп", true, 11}}},
      {"an empty text finds nothing", true, {{"", true, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TBaseSearch search;
    search.Start(Bases(c.WithComment));
    for (const TStep& s : c.Steps) {
      SCOPED_TRACE(s.Text);
      const auto found = search.Next(s.Text, s.Down);
      EXPECT_EQ(found ? std::optional<int32_t>(found->UID) : std::nullopt, s.Uid);
    }
  }
}

TEST(AdminBaseSearch, WalksItsCopyAndReportsTheFolderToOpen) {
  TDataSet bases = Bases(true);
  TBaseSearch search;
  search.Start(bases);
  bases.Rows.clear();  // a reload after the window opened
  const auto found = search.Next("торг", true);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Folder, 3);
  // Reopening the window forgets the text: the same text starts from the top again.
  search.Start(Bases(true));
  EXPECT_EQ(search.Next("бух", true)->UID, 10);
  search.Start(Bases(true));
  EXPECT_EQ(search.Next("бух", true)->UID, 10);
  search.Stop();
  EXPECT_FALSE(search.Started());
  EXPECT_FALSE(search.Next("бух", true));
}

}  // namespace
}  // namespace talvenor::client::admin
