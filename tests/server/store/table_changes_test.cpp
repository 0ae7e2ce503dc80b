#include "server/store/table_changes.h"

#include "server/store/data_sets.h"
#include "server/store/password.h"
#include "tables_fixture.h"

namespace talvenor::store::testing {
namespace {

using Kinds_ = std::vector<std::string>;

class StoreTableChanges : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    changes_ = std::make_unique<TTableChanges>(*engine_);
    changes_->SetHostListChanged([this] { ++host_list_changes_; });
  }

  // A tracking copy of a table as a client holds it.
  static TDataSet Tracked(TDataSet ds) {
    ds.TrackChanges = true;
    return ds;
  }
  static size_t RowOf(const TDataSet& ds, std::string_view field, const TValue& v) {
    for (size_t r = 0; r < ds.RowCount(); ++r)
      if (ds.Cell(r, field) == v) return r;
    ADD_FAILURE() << "no row with " << field;
    return 0;
  }
  // A change set of the given fields.
  static TDataSet Fields(std::initializer_list<std::pair<const char*, TValueKind>> fields) {
    TDataSet ds;
    for (const auto& [name, kind] : fields) ds.AddField(name, kind);
    ds.TrackChanges = true;
    return ds;
  }

  std::unique_ptr<TTableChanges> changes_;
  int host_list_changes_ = 0;
};

TEST_F(StoreTableChanges, InsertThenUpdateOfOneUserAppliesBothAndSendsTheTableOnce) {
  Online({"admin", "chat", "onec", "bases"});
  TDataSet ds = Tracked(BuildUsers(*pool_));
  TRow row(ds.Fields.size());
  row[ds.FieldIndex("UID")] = 5;
  row[ds.FieldIndex("LOGIN")] = "Новый";
  row[ds.FieldIndex("PASS")] = "секрет";
  row[ds.FieldIndex("ROLE_CHAT")] = true;
  row[ds.FieldIndex("BORN")] = TDateTime::FromParts(1990, 1, 2, 3, 4, 5, 6);
  const size_t r = ds.Append(row);
  ds.SetCell(r, "CAPTION", "Новый Сотрудник");
  ds.SetCell(r, "PASS", "другой");

  changes_->ApplyTableChanges("ADMIN", "USERS", ds.ChangeSet());

  EXPECT_EQ(Text("SELECT CAPTION FROM USERS WHERE UID = 5"), "Новый Сотрудник");
  EXPECT_EQ(Text("SELECT BORN FROM USERS WHERE UID = 5"), "1990-01-02 03:04:05.006");
  const std::string pass = Text("SELECT PASS FROM USERS WHERE UID = 5");
  EXPECT_TRUE(IsProtectedPassword(pass));
  EXPECT_TRUE(CheckPassword(pass, "другой", TPasswordCost::Cheap()).Ok);
  ASSERT_TRUE(engine_->Users().FindByLogin("НОВЫЙ"));
  EXPECT_TRUE(engine_->Users().FindByLogin("новый")->RoleChat);

  EXPECT_EQ(Kinds("admin"), Kinds_{});  // the caller holds the rows already
  EXPECT_EQ(Kinds("chat"), Kinds_{"5:USERS"});
  EXPECT_EQ(Kinds("bases"), Kinds_{"5:USERS"});
  EXPECT_EQ(Kinds("onec"), Kinds_{});
  EXPECT_EQ(host_list_changes_, 0);
}

TEST_F(StoreTableChanges, PushedUsersNeverCarryPasswordsAndDeletesIgnoreThem) {
  Online({"chat"});
  // Written by another program, without milliseconds: still the same instant.
  Sql("UPDATE USERS SET LAST_ENTER = '2024-05-06 07:08:09', PASS = 'plain' WHERE UID = 3");
  TDataSet ds = Tracked(BuildUsers(*pool_));
  ds.Delete(RowOf(ds, "LOGIN", "onec"));  // the row says PASS ""
  ds.SetCell(RowOf(ds, "LOGIN", "bases"), "PASS", "новый");
  changes_->ApplyTableChanges("admin", "USERS", ds.ChangeSet());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS WHERE UID = 3"), 0);
  EXPECT_TRUE(IsProtectedPassword(Text("SELECT PASS FROM USERS WHERE UID = 4")));
  const std::vector<TRecord> pushes = Pushes("chat");
  ASSERT_EQ(pushes.size(), 1u);
  const TDataSet& sent = pushes[0].Get("data").AsDataSet();
  for (size_t r = 0; r < sent.RowCount(); ++r) EXPECT_EQ(sent.Cell(r, "PASS").AsText(), "");
}

// A byte stream is never compared: the update finds its row by UID alone, even when other
// columns of the old row are no longer what the store holds.
TEST_F(StoreTableChanges, UpdateOfOnlyAByteStreamFindsTheRowByItsKey) {
  TDataSet ds = Tracked(BuildBases(*pool_));
  Sql("UPDATE BASES SET CAPTION = 'Переименована' WHERE UID = 11");
  ds.SetCell(RowOf(ds, "UID", 11), "COMMANDLINE",
             TValue::Bytes("/opt/1cv8/x86_64/1cv8 ENTERPRISE"));
  ds.SetCell(RowOf(ds, "UID", 10), "P1C_8_WEB", TValue::Bytes("https://host/ib"));
  changes_->ApplyTableChanges("admin", "BASES", ds.ChangeSet());
  EXPECT_EQ(Text("SELECT COMMANDLINE FROM BASES WHERE UID = 11"),
            "/opt/1cv8/x86_64/1cv8 ENTERPRISE");
  EXPECT_EQ(Text("SELECT CAPTION FROM BASES WHERE UID = 11"), "Переименована");

  // A delete leaves the byte stream out of its match as well.
  TDataSet del = Tracked(BuildBases(*pool_));
  TRow old = del.Rows[RowOf(del, "UID", 10)];
  old[del.FieldIndex("P1C_8_WEB")] = TValue::Bytes("не то, что хранится");
  del.Rows[RowOf(del, "UID", 10)] = old;
  del.Delete(RowOf(del, "UID", 10));
  changes_->ApplyTableChanges("admin", "BASES", del.ChangeSet());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BASES WHERE UID = 10"), 0);
  EXPECT_EQ(host_list_changes_, 2);
}

// Names of tables and columns come from the schema only; anything else refuses the whole
// set before its first change is written.
TEST_F(StoreTableChanges, RefusesForeignTablesColumnsAndValuesBeforeWritingAnything) {
  Online({"bases"});
  struct Case {
    const char* name;
    const char* table;
    const char* extra_field;  // added to UID, PID, CAPTION
    TValue second_uid;        // UID of a second insert
  };
  const Case cases[] = {
      {"unknown column", "GROUPS_USERS", "COLOR", 61},
      {"SQL in a field name", "GROUPS_USERS", "CAPTION) VALUES (1, 1, 1); DROP TABLE USERS; --",
       61},
      {"field twice", "GROUPS_USERS", "uid", 61},
      {"assignments table", "USERS_BASES", nullptr, 61},
      {"messages table", "MESSAGES", nullptr, 61},
      {"SQL in the table name", "GROUPS_USERS; DROP TABLE USERS", nullptr, 61},
      {"text for an integer", "GROUPS_USERS", nullptr, TValue("61")},
      {"text too long", "GROUPS_USERS", nullptr, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSet ds = Fields({{"UID", TValueKind::Integer},
                          {"PID", TValueKind::Integer},
                          {"CAPTION", TValueKind::Text}});
    if (c.extra_field) ds.AddField(c.extra_field, TValueKind::Text);
    ds.Append({60, 0, "Первая"});
    const bool long_text = std::string(c.name) == "text too long";
    ds.Append({c.second_uid, 0, long_text ? TValue(std::string(251, 'x')) : TValue("Вторая")});
    const std::string error =
        Error([&] { changes_->ApplyTableChanges("admin", c.table, ds.ChangeSet()); });
    EXPECT_NE(error, "(no error)");
    EXPECT_NE(error, kNotAppliedText);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 4);
  }
  EXPECT_EQ(Kinds("bases"), Kinds_{});
}

// An administrator's edit may not give a user a login that no sign-in could use; a login
// stored before that rule can still be renamed.
TEST_F(StoreTableChanges, LoginsOfUsersAreBoundedAndClean) {
  const struct {
    const char* Name;
    std::string Login;
    const char* Why;
  } cases[] = {
      {"101 characters", std::string(101, 'x'), "недопустимый логин: длиннее 100 знаков"},
      {"a megabyte", std::string(1 << 20, 'x'), "недопустимый логин: длиннее 100 знаков"},
      {"line break", "a\nb", "недопустимый логин: управляющий символ"},
      {"NUL", std::string("a\0b", 3), "недопустимый логин: управляющий символ"},
      {"not UTF-8", "a\xFF", "значение поля LOGIN не подходит к колонке (text)"},
  };
  const std::string before = Text("SELECT LOGIN FROM USERS WHERE UID = 2");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string refused = std::string("Изменения отклонены: ") + c.Why;
    TDataSet insert = Fields({{"UID", TValueKind::Integer}, {"LOGIN", TValueKind::Text}});
    insert.Append({70, TValue(c.Login)});
    EXPECT_EQ(Error([&] { changes_->ApplyTableChanges("admin", "USERS", insert.ChangeSet()); }),
              refused);
    TDataSet rename = Tracked(BuildUsers(*pool_));
    rename.SetCell(RowOf(rename, "UID", 2), "LOGIN", TValue(c.Login));
    EXPECT_EQ(Error([&] { changes_->ApplyTableChanges("admin", "USERS", rename.ChangeSet()); }),
              refused);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS WHERE UID = 70"), 0);
    EXPECT_EQ(Text("SELECT LOGIN FROM USERS WHERE UID = 2"), before);
  }
  Sql(std::string("UPDATE USERS SET LOGIN = 'old' || ") + (OnPostgres() ? "chr" : "char") +
      "(10) || 'style' WHERE UID = 2");
  TDataSet rename = Tracked(BuildUsers(*pool_));
  rename.SetCell(RowOf(rename, "UID", 2), "LOGIN", "fixed");
  changes_->ApplyTableChanges("admin", "USERS", rename.ChangeSet());
  EXPECT_EQ(Text("SELECT LOGIN FROM USERS WHERE UID = 2"), "fixed");
}

TEST_F(StoreTableChanges, AChangeTouchingNoRowOrSeveralFailsAndLeavesNothingOfItsSet) {
  Online({"bases"});
  // Deleted while someone renamed it: the old values no longer match, and the insert before
  // it goes too.
  TDataSet ds = Tracked(BuildUserFolders(*pool_));
  ds.Append({TValue(), 0, "Новая"});
  ds.Delete(RowOf(ds, "UID", 11));
  Sql("UPDATE GROUPS_USERS SET CAPTION = 'Иначе' WHERE UID = 11");
  EXPECT_EQ(Error([&] { changes_->ApplyTableChanges("admin", "GROUPS_USERS", ds.ChangeSet()); }),
            kNotAppliedText);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS WHERE CAPTION = 'Новая'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS WHERE UID = 11"), 1);

  // A delete matching two rows is undone instead of emptying both.
  Sql("INSERT INTO GROUPS_BASES (UID, PID, CAPTION) VALUES (300, 0, 'Дубль'), (301, 0, 'Дубль')");
  TDataSet loose = Fields({{"PID", TValueKind::Integer}, {"CAPTION", TValueKind::Text}});
  loose.Rows.push_back({0, "Дубль"});
  loose.Delete(0);
  EXPECT_EQ(Error([&] { changes_->ApplyTableChanges("admin", "GROUPS_BASES", loose.ChangeSet()); }),
            kNotAppliedText);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_BASES WHERE CAPTION = 'Дубль'"), 2);

  // An update without its key cannot say which row it means.
  loose.ClearChanges();
  loose.Rows.push_back({0, "Дубль"});
  loose.SetCell(0, "CAPTION", "Другое");
  EXPECT_NE(Error([&] { changes_->ApplyTableChanges("admin", "GROUPS_BASES", loose.ChangeSet()); }),
            "(no error)");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_BASES WHERE CAPTION = 'Дубль'"), 2);
  EXPECT_EQ(Kinds("bases"), Kinds_{});
}

// Who receives what after each table changes; the caller gets only its own IBs.
TEST_F(StoreTableChanges, TablesGoOnlyToHoldersOfTheirRights) {
  struct Case {
    const char* table;
    int uid;
    const char* caller;
    std::map<std::string, Kinds_> expected;
  };
  const Case cases[] = {
      {"BASES",
       13,
       "bases",
       {{"admin", {"5:BASES", "5:1C"}}, {"chat", {}}, {"onec", {"5:1C"}}, {"bases", {"5:1C"}}}},
      {"GROUPS_BASES",
       100,
       "admin",
       {{"admin", {}}, {"chat", {}}, {"onec", {}}, {"bases", {"5:GROUPS_BASES"}}}},
      {"GROUPS_USERS",
       10,
       "bases",
       {{"admin", {"5:GROUPS_USERS"}}, {"chat", {}}, {"onec", {}}, {"bases", {}}}},
      {"USERS",
       1,
       "admin",
       {{"admin", {}}, {"chat", {"5:USERS"}}, {"onec", {}}, {"bases", {"5:USERS"}}}},
  };
  Online({"admin", "chat", "onec", "bases"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TDataSet ds = Fields({{"UID", TValueKind::Integer}, {"CAPTION", TValueKind::Text}});
    ds.Rows.push_back({c.uid, "x"});
    ds.SetCell(0, "CAPTION", "Новое имя");
    changes_->ApplyTableChanges(c.caller, c.table, ds.ChangeSet());
    for (const auto& [login, kinds] : c.expected) EXPECT_EQ(Kinds(login), kinds) << login;
  }
  EXPECT_EQ(host_list_changes_, 1);
}

TEST_F(StoreTableChanges, ReplaceUserBasesWritesEveryRowForTheNamedUser) {
  Online({"admin", "chat", "onec", "bases"});
  TRecord data{{"count", 2},
               {"0", TRecord{{"USER_UID", 4},  // another user: written for 3 all the same
                             {"BASE_UID", 10},
                             {"LOGIN", "Бухгалтер"},
                             {"PASS", "1c-pass"},
                             {"AUTOLOGIN", true},
                             {"PATH", "Работа"},
                             {"EXEC_PARAMS", "/UC1"},
                             {"P1C_RUNMODE", 1}}},
               {"1", TRecord{{"USER_UID", 3}, {"BASE_UID", 13}}}};
  changes_->ReplaceUserBases("admin", 3, data);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 3"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 3 AND BASE_UID = 10 AND "
                  "LOGIN = 'Бухгалтер' AND AUTOLOGIN = 1 AND P1C_RUNMODE = 1"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 4"), 1);
  EXPECT_EQ(Kinds("onec"), Kinds_{"5:1C"});
  EXPECT_EQ(Kinds("admin"), Kinds_{"5:USERS_BASES"});
  EXPECT_EQ(Kinds("bases"), Kinds_{"5:USERS_BASES"});
  EXPECT_EQ(Kinds("chat"), Kinds_{});

  // A row that cannot be written undoes the whole replacement.
  data.Set("1", TRecord{{"BASE_UID", 999}, {"PASS", "тайна-1С"}});
  EXPECT_EQ(Error([&] { changes_->ReplaceUserBases("admin", 3, data); }), kSetBasesText);
  // The log has the driver's reason and statement, never the 1C password bound to it.
  EXPECT_TRUE(log_->Has(OnPostgres() ? "violates foreign key constraint"
                                     : "FOREIGN KEY constraint failed"));
  EXPECT_TRUE(log_->Has("INSERT INTO USERS_BASES"));
  EXPECT_FALSE(log_->Has("тайна-1С"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 3 AND BASE_UID = 13"), 1);
  data.Set("count", 3);  // more than it holds
  EXPECT_EQ(Error([&] { changes_->ReplaceUserBases("admin", 3, data); }), kSetBasesText);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 3"), 2);
  EXPECT_EQ(Kinds("admin"), Kinds_{});
}

TEST_F(StoreTableChanges, VisibilityWithAnEmptyOrForeignListFailsAndChangesNothing) {
  Online({"admin", "chat", "onec"});
  EXPECT_EQ(Error([&] { changes_->SetBasesShowing("admin", false, {}); }), kShowingText);
  EXPECT_EQ(Error([&] {
              changes_->SetBasesShowing("admin", false, {11, "12) OR (1=1"});
            }),
            kShowingText);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BASES WHERE SHOWING = 1"), 4);
  EXPECT_EQ(Kinds("admin"), Kinds_{});

  changes_->SetBasesShowing("admin", false, {11, 12});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM BASES WHERE SHOWING = 1"), 2);
  EXPECT_EQ(Kinds("admin"), (Kinds_{"5:BASES", "5:1C"}));  // the caller too
  const std::vector<TRecord> own = Pushes("onec");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Get("data").AsDataSet().RowCount(), 2u);
  EXPECT_EQ(Kinds("chat"), Kinds_{});
}

TEST_F(StoreTableChanges, GroupAssignmentTwiceAddsNothingTheSecondTime) {
  Online({"admin", "chat", "onec", "bases"});
  changes_->AddBasesToUsers("admin", {2, 3}, {10, 11});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES"), 7);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 2 AND AUTOLOGIN = 0 AND "
                  "P1C_RUNMODE = 0 AND LOGIN IS NULL"),
            2);
  EXPECT_EQ(Kinds("onec"), Kinds_{"5:1C"});            // listed, with the 1C right
  EXPECT_EQ(Kinds("chat"), Kinds_{});                  // listed, without it
  EXPECT_EQ(Kinds("bases"), Kinds_{"5:USERS_BASES"});  // not listed
  changes_->AddBasesToUsers("admin", {2, 3}, {10, 11});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES"), 7);
  EXPECT_EQ(Error([&] { changes_->AddBasesToUsers("admin", {2}, {999}); }), kGroupAddText);
}

TEST_F(StoreTableChanges, FolderDeletionTakesOnlyTheListedFoldersAndPushesByRights) {
  Online({"admin", "chat", "onec", "bases"});
  changes_->DeleteFolders("admin", "GROUPS_BASES", {100, 101});
  EXPECT_EQ(Column(BuildBases(*pool_), "UID"), (std::vector<std::string>{"10", "13"}));
  EXPECT_EQ(Column(BuildBaseFolders(*pool_), "UID"), (std::vector<std::string>{"200"}));
  EXPECT_EQ(Column(BuildAssignments(*pool_), "BASE_UID"),
            (std::vector<std::string>{"10", "13", "13"}));
  EXPECT_EQ(Kinds("admin"), (Kinds_{"5:GROUPS_BASES", "5:BASES", "5:1C", "5:USERS_BASES"}));
  EXPECT_EQ(Kinds("onec"), Kinds_{"5:1C"});
  EXPECT_EQ(Kinds("chat"), Kinds_{});
  EXPECT_EQ(Kinds("bases"), (Kinds_{"5:GROUPS_BASES", "5:BASES", "5:1C", "5:USERS_BASES"}));
  EXPECT_EQ(host_list_changes_, 1);

  changes_->DeleteFolders("admin", "GROUPS_USERS", {11});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS WHERE UID IN (2, 3)"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = 3"), 0);
  EXPECT_FALSE(engine_->Users().FindByLogin("onec"));
  // The deleted user went offline at once (1).
  EXPECT_EQ(Kinds("chat"), (Kinds_{"5:USERS", "1"}));
  EXPECT_EQ(Kinds("bases"), (Kinds_{"5:GROUPS_USERS", "5:USERS", "5:1C", "5:USERS_BASES", "1"}));

  changes_->DeleteFolders("admin", "USERS", {10});  // not a folder table: nothing happens
  EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 3);
  EXPECT_EQ(Kinds("bases"), Kinds_{});
  EXPECT_EQ(host_list_changes_, 1);
}

}  // namespace
}  // namespace talvenor::store::testing

namespace talvenor::store::testing {
namespace {

// The guards keep an administrator from locking everybody out of user administration.
TEST_F(StoreTableChanges, GuardsRefuseDeletingOneselfOnesFolderAndTheLastUserAdministrator) {
  const auto users_change = [&](const std::function<void(TDataSet&)>& edit) {
    TDataSet ds = Tracked(BuildUsers(*pool_));
    edit(ds);
    return ds.ChangeSet();
  };
  const struct {
    const char* What;
    std::function<void()> Call;
    const char* Text;
  } cases[] = {
      {"deleting oneself",
       [&] {
         changes_->ApplyTableChanges(
             "admin", "USERS", users_change([](TDataSet& ds) { ds.Delete(RowOf(ds, "UID", 1)); }));
       },
       kDeleteSelfText},
      {"taking the last user administration right",
       [&] {
         changes_->ApplyTableChanges("bases", "USERS", users_change([](TDataSet& ds) {
                                       ds.SetCell(RowOf(ds, "UID", 1), "ROLE_ADMIN_USERS", false);
                                     }));
       },
       kNoAdminLeftText},
      {"deleting the last user administrator",
       [&] {
         changes_->ApplyTableChanges(
             "bases", "USERS", users_change([](TDataSet& ds) { ds.Delete(RowOf(ds, "UID", 1)); }));
       },
       kNoAdminLeftText},
      {"deleting the folder that holds oneself",
       [&] { changes_->DeleteFolders("chat", "GROUPS_USERS", TArray{10, 11}); }, kOwnFolderText},
      {"deleting the folder of the last user administrator",
       [&] {
         Sql("UPDATE USERS SET PID = 11 WHERE UID = 1");
         changes_->DeleteFolders("bases", "GROUPS_USERS", TArray{10, 11});
       },
       kNoAdminLeftText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Error(c.Call), c.Text);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS WHERE ROLE_ADMIN_USERS = 1"), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM USERS"), 4);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM GROUPS_USERS"), 2);
  }
}

// A deleted user and one who lost a right are shut out at once: their sessions are told why,
// and the deleted user's queue files go.
TEST_F(StoreTableChanges, DeletedUsersAndUsersLosingARightAreShutOutAtOnce) {
  std::vector<std::string> hooked;
  engine_->SetShutOutHook([&](const std::string& login) { hooked.push_back(login); });
  engine_->Online().Register(2, "chat", "chat-1");
  engine_->Online().SetSecond("chat", 2, "chat-2");
  engine_->Online().Register(3, "onec", "onec-1");
  engine_->Pushes().Push("onec", TRecord{{"CMD", 6}});
  ASSERT_TRUE(fs::exists(engine_->DataFolder() / "3.msg"));

  TDataSet ds = Tracked(BuildUsers(*pool_));
  ds.SetCell(RowOf(ds, "UID", 2), "ROLE_CHAT", false);
  ds.Delete(RowOf(ds, "UID", 3));
  changes_->ApplyTableChanges("admin", "USERS", ds.ChangeSet());

  EXPECT_FALSE(engine_->Online().IsOnline("chat"));
  EXPECT_FALSE(engine_->Online().IsOnline("onec"));
  EXPECT_EQ(engine_->Online().EndedReason("chat-1"), kRightsChangedText);
  EXPECT_EQ(engine_->Online().EndedReason("chat-2"), kRightsChangedText);
  EXPECT_EQ(engine_->Online().EndedReason("onec-1"), kAccountDeletedText);
  EXPECT_EQ(engine_->Online().EndedReason("admin"), "");
  EXPECT_EQ(hooked, (std::vector<std::string>{"chat", "onec"}));
  EXPECT_FALSE(fs::exists(engine_->DataFolder() / "3.msg"));

  // A change that takes no right away leaves the user signed in.
  engine_->Online().Register(4, "bases", "bases-1");
  TDataSet more = Tracked(BuildUsers(*pool_));
  more.SetCell(RowOf(more, "UID", 4), "ROLE_CHAT", true);
  more.SetCell(RowOf(more, "UID", 4), "CAPTION", "Базы");
  changes_->ApplyTableChanges("admin", "USERS", more.ChangeSet());
  EXPECT_TRUE(engine_->Online().IsOnline("bases"));
}

}  // namespace
}  // namespace talvenor::store::testing
