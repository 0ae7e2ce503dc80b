// Numbers of new rows given by the server: placeholders, the high-water mark, refusals, and
// two administrators adding rows at the same time.

#include <set>
#include <thread>

#include "server/store/data_sets.h"
#include "server/store/table_changes.h"
#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

class StoreUids : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    changes_ = std::make_unique<TTableChanges>(*engine_);
  }

  // A change set on the folder columns, for GROUPS_USERS or GROUPS_BASES.
  static TDataSet Folders() {
    TDataSet ds;
    ds.AddField("UID", TValueKind::Integer);
    ds.AddField("PID", TValueKind::Integer);
    ds.AddField("CAPTION", TValueKind::Text);
    ds.TrackChanges = true;
    return ds;
  }
  // {from, uid} pairs of an answer.
  static std::vector<std::pair<int, int>> Ids(const TValue& answer) {
    std::vector<std::pair<int, int>> out;
    if (answer.IsNull()) return out;
    for (const TValue& v : answer.AsRecord().Get("ids").AsArray())
      out.emplace_back(v.AsRecord().Get("from").AsInteger(), v.AsRecord().Get("uid").AsInteger());
    return out;
  }

  std::unique_ptr<TTableChanges> changes_;
};

using Pairs = std::vector<std::pair<int, int>>;

TEST_F(StoreUids, PlaceholdersNestedInOneCallResolveAndTheAnswerNamesThemInOrder) {
  // Folders 10 and 11 exist: the next number is 12.
  TDataSet ds = Folders();
  ds.Append({-1, 0, "Филиал"});
  ds.Append({-2, -1, "Бухгалтерия"});
  ds.Append({TValue(), -2, "Касса"});  // no UID at all: "from" 0
  ds.SetCell(1, "CAPTION", "Бухгалтерия филиала");  // an update naming a placeholder
  const TValue answer = changes_->ApplyTableChanges("admin", "GROUPS_USERS", ds.ChangeSet());
  EXPECT_EQ(Ids(answer), (Pairs{{-1, 12}, {-2, 13}, {0, 14}}));
  EXPECT_EQ(Text("SELECT CAPTION FROM GROUPS_USERS WHERE UID = 13 AND PID = 12"),
            "Бухгалтерия филиала");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS WHERE UID = 14 AND PID = 13"), 1);

  // A set without a UID field gets numbers too; a change set giving none answers null.
  TDataSet users;
  users.AddField("LOGIN", TValueKind::Text);
  users.AddField("PID", TValueKind::Integer);
  users.TrackChanges = true;
  users.Append({"sidorov", 13});
  EXPECT_EQ(Ids(changes_->ApplyTableChanges("admin", "USERS", users.ChangeSet())),
            (Pairs{{0, 5}}));
  TDataSet rename = Folders();
  rename.Rows.push_back({14, 13, "Касса"});
  rename.SetCell(0, "CAPTION", "Касса 2");
  EXPECT_TRUE(changes_->ApplyTableChanges("admin", "GROUPS_USERS", rename.ChangeSet()).IsNull());
}

TEST_F(StoreUids, NumbersAreNeverGivenTwiceAndOldClientsNumbersOnlyAboveTheMark) {
  const auto add_base = [&](TValue uid) {
    TDataSet ds;
    ds.AddField("UID", TValueKind::Integer);
    ds.AddField("CAPTION", TValueKind::Text);
    ds.TrackChanges = true;
    ds.Append({std::move(uid), "ИБ"});
    return changes_->ApplyTableChanges("admin", "BASES", ds.ChangeSet());
  };
  // IBs 10..13 exist.
  EXPECT_EQ(Ids(add_base(-7)), (Pairs{{-7, 14}}));
  Sql("DELETE FROM BASES WHERE UID = 14");
  EXPECT_EQ(Ids(add_base(TValue())), (Pairs{{0, 15}}));  // 14 is not given again
  const struct {
    int Uid;
    bool Taken;
  } cases[] = {
      {14, false},  // deleted, but given once
      {12, false},  // in use
      {15, false},  // the last given
      {40, true},   // above the mark: an older client's own numbering
      {30, false},  // now below the mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uid);
    const std::string error = Error([&] { add_base(c.Uid); });
    if (c.Taken) {
      EXPECT_EQ(error, "(no error)");
    } else {
      EXPECT_NE(error.find("уже выдавался"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(Ids(add_base(0)), (Pairs{{0, 41}}));

  // Folders start at 2, whatever the table held.
  Sql("DELETE FROM GROUPS_BASES");
  Sql("DELETE FROM UID_MARKS WHERE TABLE_NAME = 'GROUPS_BASES'");
  TDataSet folder = Folders();
  folder.Append({-1, 0, "Первая"});
  EXPECT_EQ(Ids(changes_->ApplyTableChanges("admin", "GROUPS_BASES", folder.ChangeSet())),
            (Pairs{{-1, 2}}));
}

TEST_F(StoreUids, ARefusedOrFailingSetLeavesNothingAndGivesNoNumber) {
  const auto users = [](std::initializer_list<TRow> rows) {
    TDataSet ds;
    ds.AddField("UID", TValueKind::Integer);
    ds.AddField("PID", TValueKind::Integer);
    ds.AddField("LOGIN", TValueKind::Text);
    ds.TrackChanges = true;
    for (const TRow& r : rows) ds.Append(r);
    return ds;
  };
  const auto folders = [](std::initializer_list<TRow> rows) {
    TDataSet ds = Folders();
    for (const TRow& r : rows) ds.Append(r);
    return ds;
  };
  const struct {
    const char* What;
    const char* Table;
    TDataSet Set;
  } cases[] = {
      {"a parent placeholder given later", "GROUPS_USERS",
       folders({{-2, -1, "Дочь"}, {-1, 0, "Мать"}})},
      {"a placeholder twice", "GROUPS_BASES", folders({{-1, 0, "А"}, {-1, 0, "Б"}})},
      {"a number given before", "GROUPS_USERS", folders({{-1, 0, "Хорошая"}, {10, 0, "Занятая"}})},
      {"a user in a folder not made", "USERS", users({{-1, -5, "orphan"}})},
      // The store itself refuses the second row (LOGIN must be there): the first goes too.
      {"a failing row after a good one", "USERS", users({{-1, 0, "good"}, {-2, 0, TValue()}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Refused with the client's text, or the store's own error.
    EXPECT_THROW(changes_->ApplyTableChanges("admin", c.Table, c.Set.ChangeSet()),
                 std::exception);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_BASES"), 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 4);
  }
  // No number was used up by the refused sets.
  TDataSet ds = Folders();
  ds.Append({-1, 0, "Новая"});
  EXPECT_EQ(Ids(changes_->ApplyTableChanges("admin", "GROUPS_USERS", ds.ChangeSet())),
            (Pairs{{-1, 12}}));
}

// Two administrators add users, folders and IBs at the same time; a third one watches the
// pushes.
TEST_F(StoreUids, TwoAdministratorsAddingAtOnceNeverCollide) {
  Sql("UPDATE USERS SET ROLE_ADMIN_USERS = 1 WHERE UID = 4");
  engine_->LoadUsers();
  Online({"chat"});
  constexpr int kEach = 200;
  struct TGiven {
    std::vector<int> Users, Folders, Bases;
  };
  const auto work = [&](const char* who, TGiven& got) {
    for (int i = 0; i < kEach; ++i) {
      TDataSet f = Folders();
      f.Append({-1, 0, std::string(who) + " папка " + std::to_string(i)});
      f.Append({-2, -1, std::string(who) + " вложенная " + std::to_string(i)});
      const auto fids = Ids(changes_->ApplyTableChanges(who, "GROUPS_USERS", f.ChangeSet()));
      for (const auto& p : fids) got.Folders.push_back(p.second);

      TDataSet u;
      u.AddField("UID", TValueKind::Integer);
      u.AddField("PID", TValueKind::Integer);
      u.AddField("LOGIN", TValueKind::Text);
      u.TrackChanges = true;
      u.Append({-1, fids.at(1).second, std::string(who) + "-" + std::to_string(i)});
      got.Users.push_back(Ids(changes_->ApplyTableChanges(who, "USERS", u.ChangeSet())).at(0).second);

      TDataSet b;
      b.AddField("UID", TValueKind::Integer);
      b.AddField("CAPTION", TValueKind::Text);
      b.TrackChanges = true;
      b.Append({-1, std::string(who) + " ИБ " + std::to_string(i)});
      got.Bases.push_back(Ids(changes_->ApplyTableChanges(who, "BASES", b.ChangeSet())).at(0).second);
    }
  };
  TGiven a, b;
  std::thread first([&] { work("admin", a); });
  std::thread second([&] { work("bases", b); });
  first.join();
  second.join();

  const auto distinct = [](const std::vector<int>& x, const std::vector<int>& y) {
    std::set<int> all(x.begin(), x.end());
    all.insert(y.begin(), y.end());
    return all.size();
  };
  EXPECT_EQ(distinct(a.Users, b.Users), 2u * kEach);
  EXPECT_EQ(distinct(a.Folders, b.Folders), 4u * kEach);
  EXPECT_EQ(distinct(a.Bases, b.Bases), 2u * kEach);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 4 + 2 * kEach);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS"), 2 + 4 * kEach);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BASES"), 4 + 2 * kEach);
  // Each user sits in the nested folder its own call made.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS u JOIN GROUPS_USERS g ON g.UID = u.PID "
                  "JOIN GROUPS_USERS p ON p.UID = g.PID WHERE u.UID > 4"),
            2 * kEach);

  // The numbers given are the numbers the others' tables carry.
  std::vector<std::string> pushed;
  for (const TRecord& r : Pushes("chat"))
    if (r.Get("table").AsText() == "USERS") pushed = Column(r.Get("data").AsDataSet(), "UID");
  std::set<std::string> uids(pushed.begin(), pushed.end());
  for (const std::vector<int>* list : {&a.Users, &b.Users})
    for (int uid : *list) EXPECT_TRUE(uids.contains(std::to_string(uid))) << uid;
}

}  // namespace
}  // namespace talvenor::store::testing
