// The saving rules of the administration dialogs as tables: which logins pass, what keeps a
// dialog open, which columns get which value, the assignment record, and the rows of an
// import.

#include <gtest/gtest.h>

#include "client/admin/core/base_edit.h"
#include "client/admin/core/base_import_rows.h"
#include "client/admin/core/user_edit.h"
#include "client/core/given_uids.h"

namespace talvenor::client::admin {
namespace {

TDataSet Table(std::initializer_list<std::pair<const char*, TValueKind>> fields) {
  TDataSet ds;
  for (const auto& [name, kind] : fields) ds.AddField(name, kind);
  ds.TrackChanges = true;
  return ds;
}

constexpr TValueKind I = TValueKind::Integer, T = TValueKind::Text, B = TValueKind::Boolean,
                     D = TValueKind::DateTime;

TDataSet Users() {
  TDataSet ds = Table({{"UID", I}, {"PID", I}, {"LOGIN", T}, {"PASS", T}, {"CAPTION", T},
                       {"PHONE", T}, {"EMAIL", T}, {"BORN", D}, {"ROLE_1C", B}, {"ROLE_CHAT", B},
                       {"ROLE_ADMIN_USERS", B}, {"ROLE_ADMIN_BASES", B}, {"SHOWING", B}});
  ds.TrackChanges = false;
  ds.Append({1, 0, "admin", "stored", "Администратор"});
  ds.Append({7, 2, "Иванов", "stored-too"});
  ds.TrackChanges = true;
  return ds;
}

TDataSet Bases() {
  return Table({{"UID", I}, {"PID", I}, {"CAPTION", T}, {"TYPE", I}, {"SHOWING", B}, {"LOCKED", B},
                {"LOCKED_DATE", D}, {"LOCKED_DATE_END", D}, {"LOCKED_TEXT", T}, {"AUTO_HIDE", B},
                {"COMMANDLINE", T}, {"P1C_EXEC_PARAMS", T}, {"P1C_FILE_DB", T}, {"P1C_8_SERVER", T},
                {"P1C_8_IB", T}, {"P1C_8_WEB", T}, {"P1C_80_81_TYPE", I}, {"P1C_82_TYPE", I},
                {"P1C_83_TYPE", I}, {"P1C_82_VERSION", T}, {"P1C_83_VERSION", T}});
}

TEST(UserEditRules, LoginsAndPasswordsThatKeepTheDialogOpen) {
  const struct {
    const char* Login;
    const char* Pass1;
    const char* Pass2;
    int32_t Uid;
    const char* Error;  // empty: saved
  } cases[] = {
      {"ivan.petrov-2", "", "", -1, ""},
      {"Иван_Петров", "", "", -1, ""},
      {"Jos\xC3\xA9 Martin", "", "", -1, ""},  // U+00E9 and a space
      {"", "", "", -1, "Не заполнен логин!"},
      {"ivan@corp", "", "", -1, "Логин содержит не разрешенные символы!"},
      {"corp/ivan", "", "", -1, "Логин содержит не разрешенные символы!"},
      {"tab\there", "", "", -1, "Логин содержит не разрешенные символы!"},
      {"petrov", "one", "two", -1, "Введенные пароли не совпадают!"},
      {"petrov", "", "only-the-second", -1, ""},  // the comparison needs a first password
      {"ADMIN", "", "", -1, "Логин \"ADMIN\" уже используется!"},
      {"иванов", "", "", -1, "Логин \"иванов\" уже используется!"},
      {"иванов", "", "", 7, ""},  // one's own login, in another case
  };
  const TDataSet users = Users();
  for (const auto& c : cases) {
    TUserEdit e;
    e.Login = c.Login;
    e.Pass1 = c.Pass1;
    e.Pass2 = c.Pass2;
    const std::optional<TEditError> error = CheckUserEdit(users, c.Uid, e);
    EXPECT_EQ(error ? error->Text : "", c.Error) << c.Login;
    if (error) {
      EXPECT_EQ(error->Field, std::string(c.Error).starts_with("Введенные") ? "edtPass1" : "edtLogin");
    }
  }
}

TEST(UserEditRules, SavedRowsKeepOrReplaceThePassword) {
  TDataSet users = Users();
  TUserEdit e = LoadUserEdit(users, 7);
  EXPECT_EQ(e.Login, "Иванов");
  EXPECT_TRUE(e.Pass1.empty());
  EXPECT_FALSE(e.Born);
  EXPECT_FALSE(PasswordLeftEmpty(7, e));
  // An empty box keeps the stored password; a typed one replaces it.
  EXPECT_EQ(SaveUserEdit(users, 7, 0, e), 7);
  EXPECT_EQ(users.Cell(1, "PASS").AsText(), "stored-too");
  e.Pass1 = e.Pass2 = "new";
  SaveUserEdit(users, 7, 0, e);
  EXPECT_EQ(users.Cell(1, "PASS").AsText(), "new");
  EXPECT_EQ(users.Cell(1, "PID").AsInteger(), 2);  // an edit does not move the user

  // A new user: the defaults, a placeholder for the server to number, an empty password and
  // the store's "no date".
  TUserEdit fresh = LoadUserEdit(users, -1);
  EXPECT_TRUE(fresh.Role1C && fresh.RoleChat && fresh.Showing);
  EXPECT_FALSE(fresh.RoleAdminUsers || fresh.RoleAdminBases);
  fresh.Login = "petrov";
  EXPECT_TRUE(PasswordLeftEmpty(-1, fresh));
  const int32_t placeholder = SaveUserEdit(users, -1, 5, fresh);
  EXPECT_LT(placeholder, 0);
  ASSERT_EQ(users.RowCount(), 3u);
  EXPECT_EQ(users.Cell(2, "PID").AsInteger(), 5);
  EXPECT_EQ(users.Cell(2, "PASS").AsText(), "");
  EXPECT_TRUE(users.Cell(2, "BORN").AsDateTime().IsZero());
  EXPECT_LT(SaveUserEdit(users, -1, 5, fresh), placeholder);  // never two rows on one
  EXPECT_EQ(users.Changes.size(), 4u);                         // every edit goes to the server
}

TEST(UserEditRules, TheAssignmentRecordNamesEachIbWithItsFolderPath) {
  EXPECT_EQ(AssignmentPath({}), "");
  EXPECT_EQ(AssignmentPath({"Бухгалтерия", "Архив"}), "Бухгалтерия\\Архив\\");
  TUserBase1C folder;
  folder.IsFolder = true;
  TUserBase1C trade;
  trade.BASE_UID = 4;
  trade.Path = AssignmentPath({"Бухгалтерия"});
  trade.Login = "Продавец";
  trade.AutoLogin = true;
  trade.P1C_RUNMODE = rmThin;
  TUserBase1C salary;
  salary.BASE_UID = 9;
  salary.USER_UID = -3;  // a node made before the user had its number
  const TRecord r = SetBasesRecord(12, {folder, trade, salary});
  EXPECT_EQ(r.Get("count").AsInteger(), 2);
  const TRecord& first = r.Get("0").AsRecord();
  EXPECT_EQ(first.Get("BASE_UID").AsInteger(), 4);
  EXPECT_EQ(first.Get("PATH").AsText(), "Бухгалтерия\\");
  EXPECT_EQ(first.Get("LOGIN").AsText(), "Продавец");
  EXPECT_TRUE(first.Get("AUTOLOGIN").AsBoolean());
  EXPECT_EQ(first.Get("P1C_RUNMODE").AsInteger(), 1);
  EXPECT_EQ(r.Get("1").AsRecord().Get("PATH").AsText(), "");
  EXPECT_EQ(r.Get("1").AsRecord().Get("USER_UID").AsInteger(), 12);
  EXPECT_FALSE(r.Has("2"));
}

TEST(BaseEditRules, WhatKeepsTheDialogOpen) {
  const struct {
    const char* Caption;
    int32_t Type;
    const char* CommandLine;
    const char* Field;  // empty: saved
  } cases[] = {
      {"Торговля", 6, "", ""},
      {"", 6, "", "edtCaption"},
      {"  ", 2, "", "edtCaption"},
      {"Инструкция", 1, "", "COMMANDLINE"},  // also when it was an 8.3 IB before
      {"Инструкция", 1, "/srv/docs/manual.pdf", ""},
  };
  for (const auto& c : cases) {
    TBaseEdit e;
    e.Caption = c.Caption;
    e.Type = c.Type;
    e.CommandLine = c.CommandLine;
    const std::optional<TEditError> error = CheckBaseEdit(e);
    EXPECT_EQ(error ? error->Field : "", c.Field) << c.Caption;
  }
}

TEST(BaseEditRules, ColumnsWrittenForEachTypeAndLock) {
  TDataSet bases = Bases();
  TBaseEdit e = LoadBaseEdit(bases, -1);
  EXPECT_EQ(e.Caption, "Информационная база");
  EXPECT_EQ(e.Type, 6);
  EXPECT_EQ(e.Place83, 0);
  EXPECT_TRUE(e.Showing);

  // An 8.2 IB on a web server, with a start date and time and an end time without a date.
  e.Type = 5;
  e.Place82 = 2;
  e.Web = "https://1c.example/trade";
  e.FileDb = "/srv/old";
  e.Version82 = "8.2.19.130";
  e.Version83 = "8.3.22.1709";
  e.LockedFrom.Date = TDateTime::FromParts(2026, 12, 24);
  e.LockedFrom.Hour = 18;
  e.LockedFrom.Minute = 30;
  e.LockedTo.Hour = 9;
  const int32_t uid = SaveBaseEdit(bases, -1, 3, e);
  EXPECT_LT(uid, 0);  // the server gives the number
  ASSERT_EQ(bases.RowCount(), 1u);
  EXPECT_EQ(bases.Cell(0, "PID").AsInteger(), 3);
  EXPECT_EQ(bases.Cell(0, "P1C_82_TYPE").AsInteger(), 2);
  EXPECT_EQ(bases.Cell(0, "P1C_8_WEB").AsText(), "https://1c.example/trade");
  EXPECT_EQ(bases.Cell(0, "P1C_FILE_DB").AsText(), "/srv/old");  // other places are kept
  EXPECT_EQ(bases.Cell(0, "P1C_82_VERSION").AsText(), "8.2.19.130");
  EXPECT_TRUE(bases.Cell(0, "P1C_83_VERSION").IsNull());
  EXPECT_EQ(bases.Cell(0, "LOCKED_DATE").AsDateTime(), TDateTime::FromParts(2026, 12, 24, 18, 30));
  EXPECT_TRUE(bases.Cell(0, "LOCKED_DATE_END").IsNull());
  for (const char* empty : {"LOCKED_TEXT", "COMMANDLINE", "P1C_EXEC_PARAMS", "P1C_8_SERVER", "P1C_8_IB"})
    EXPECT_TRUE(bases.Cell(0, empty).IsNull()) << empty;

  // Once the server numbered it, loaded again it shows the same; switched to 8.3 the 8.2
  // version goes.
  RewriteUids(bases, "UID", {{uid, 5}});
  TBaseEdit again = LoadBaseEdit(bases, 5);
  EXPECT_EQ(again.Web, e.Web);
  EXPECT_EQ(again.LockedFrom.Hour, 18);
  ASSERT_TRUE(again.LockedFrom.Date);
  EXPECT_FALSE(again.LockedTo.Date);
  again.Type = 6;
  EXPECT_EQ(SaveBaseEdit(bases, 5, 0, again), 5);
  EXPECT_EQ(bases.RowCount(), 1u);
  EXPECT_TRUE(bases.Cell(0, "P1C_82_VERSION").IsNull());
  EXPECT_EQ(bases.Cell(0, "PID").AsInteger(), 3);
}

TEST(ImportRows, AppendedBelowEveryPlaceholderAndRefusedWhenEmpty) {
  TDataSet bases = Bases();
  bases.Append({-1, 0, "Ещё без номера"});
  TImportBase file;
  file.Caption = "Торговля";
  file.P1C_FILE_DB = "D:\\Bases\\Trade";
  file.Types = 6;
  TImportBase server = file;
  server.Caption = "Бухгалтерия";
  server.P1C_8_SERVER = "srv1";
  server.P1C_8_IB = "acc";
  server.P1C_83_TYPE = 1;
  EXPECT_EQ(AppendImported(bases, {file, server}, 4), 2u);
  ASSERT_EQ(bases.RowCount(), 3u);
  EXPECT_EQ(bases.Cell(1, "UID").AsInteger(), -2);
  EXPECT_EQ(bases.Cell(2, "UID").AsInteger(), -3);
  EXPECT_EQ(bases.Cell(2, "PID").AsInteger(), 4);
  EXPECT_EQ(bases.Cell(2, "P1C_83_TYPE").AsInteger(), 1);
  EXPECT_EQ(bases.Cell(1, "P1C_FILE_DB").AsText(), "D:\\Bases\\Trade");
  EXPECT_TRUE(bases.Cell(1, "SHOWING").AsBoolean());
  EXPECT_EQ(AppendImported(bases, {}, 4), 0u);

  EXPECT_EQ(GroupAddError({}, {1}), "Не выбраны информационные базы для группового добавления");
  EXPECT_EQ(GroupAddError({3}, {}), "Не выбраны пользователи для группового добавления");
  EXPECT_EQ(GroupAddError({3}, {1}), "");
}

}  // namespace
}  // namespace talvenor::client::admin
