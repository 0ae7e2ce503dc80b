// talvenor-cli's import-v8i and launch-plan against the real server, with the platforms of a
// temporary machine.

#include "tools/launcher_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/client/launcher/launcher_fixture.h"
#include "tests/server/e2e/server_process.h"
#include "tools/cli.h"
#include "tools/json_value.h"

namespace talvenor::cli::test {
namespace {

using talvenor::test::kAdminPassword;
using talvenor::test::TServerProcess;
using talvenor::test::TTestClient;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOneCPass = "se\"cret pass";

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
  TRecord Json() const { return ValueFromJson(Out).AsRecord(); }
};

class LauncherCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetSetting("Settings", "ShowConfigButtons", "0");
    server_.CreateStore();
    server_.Start();
    tree_.Program("opt/1cv8/x86_64/8.3.24.1467/1cv8");
    tree_.Program("opt/1cv8/x86_64/8.3.22.1709/1cv8");
    env_.PinFile = tree_ / "config" / "talvenor" / "pins";
    env_.ClientSettings = tree_ / "config" / "TalvenorHost" / "ConfigHost.ini";
    env_.Machine = [this] { return tree_.Machine(); };

    TTestClient admin(server_.Port(), pins_);
    const TRecord login = admin.SignIn("admin", kAdminPassword);
    Insert(admin, login, "gbases", "GROUPS_BASES", {{{"UID", 2}, {"CAPTION", "Импорт"}}});
    Insert(admin, login, "bases", "BASES",
           {{{"UID", 1}, {"CAPTION", "Торговля"}, {"TYPE", 6}, {"P1C_FILE_DB", "/srv/bases/Trade"}},
            {{"UID", 3},
             {"CAPTION", "Бухгалтерия"},
             {"TYPE", 6},
             {"P1C_83_TYPE", 1},
             {"P1C_8_SERVER", "srv1"},
             {"P1C_8_IB", "acc"}},
            {{"UID", 5},
             {"CAPTION", "Зарплата"},
             {"TYPE", 5},
             {"P1C_82_TYPE", 2},
             {"P1C_8_WEB", "https://web/zup"}}});
    Insert(admin, login, "users", "USERS",
           {{{"UID", 2}, {"LOGIN", "ivan"}, {"PASS", "iv-pass"}, {"ROLE_1C", true}}});
    const TRecord assignment{{"BASE_UID", 1},     {"LOGIN", "Иванов"}, {"PASS", kOneCPass},
                             {"AUTOLOGIN", true}, {"PATH", ""},        {"EXEC_PARAMS", "/L ru"},
                             {"P1C_RUNMODE", 0}};
    TRecord web = assignment;
    web.Set("BASE_UID", 5);
    SetBases(admin, 1, {assignment, web});
    SetBases(admin, 2, {assignment});
    SignOut(admin);
  }

  // A user still online makes the next sign-in wait for the old session's end.
  static void SignOut(TTestClient& c) { EXPECT_TRUE(c.Call("Logout", {{"user", c.User()}}).Ok()); }

  static void Insert(TTestClient& admin, const TRecord& login, const char* data_set,
                     const char* table, const std::vector<TRecord>& rows) {
    TDataSet ds = login.Get(data_set).AsDataSet();
    ds.Rows.clear();
    ds.TrackChanges = true;
    for (const TRecord& r : rows) {
      TRow row(ds.Fields.size());
      for (const TField& f : r) row[static_cast<size_t>(ds.FieldIndex(f.Name))] = f.Value;
      ds.Append(std::move(row));
    }
    const net::TCallResult result =
        admin.Call("ChangeTable", {{"user", "admin"}, {"table", table}, {"data", ds.ChangeSet()}});
    ASSERT_TRUE(result.Ok()) << table << ": " << result.Error;
  }

  static void SetBases(TTestClient& admin, int32_t uid, const std::vector<TRecord>& rows) {
    TRecord data{{"count", static_cast<int32_t>(rows.size())}};
    for (size_t i = 0; i < rows.size(); ++i) {
      TRecord r = rows[i];
      r.Set("USER_UID", uid);
      data.Set(std::to_string(i), r);
    }
    const net::TCallResult result =
        admin.Call("SetBases", {{"user", "admin"}, {"uid", uid}, {"data", data}});
    ASSERT_TRUE(result.Ok()) << result.Error;
  }

  // The PKEY of the user's assignment of `base_uid`, and the IB table, as the server has them.
  int32_t Pkey(const std::string& user, const std::string& pass, int32_t base_uid) {
    TTestClient c(server_.Port(), pins_);
    const TRecord login = c.SignIn(user, pass);
    SignOut(c);
    const TDataSet& own = login.Get("1c").AsDataSet();
    for (size_t r = 0; r < own.RowCount(); ++r)
      if (own.Cell(r, "BASE_UID").AsInteger() == base_uid) return own.Cell(r, "PKEY").AsInteger();
    ADD_FAILURE() << "no assignment of IB " << base_uid;
    return -1;
  }
  TDataSet Bases() {
    TTestClient c(server_.Port(), pins_);
    const TRecord login = c.SignIn("admin", kAdminPassword);
    SignOut(c);
    return login.Get("bases").AsDataSet();
  }

  TRun Run(std::vector<std::string> args, const std::string& user = "admin",
           const std::string& pass = kAdminPassword) {
    std::vector<std::string> head = {"--server", "127.0.0.1:" + std::to_string(server_.Port()),
                                     "--trust-new"};
    if (!user.empty()) head.insert(head.end(), {"--user", user, "--password", pass});
    args.insert(args.begin(), head.begin(), head.end());
    std::ostringstream out, err;
    TRun r;
    r.Code = RunCli(args, out, err, env_);
    r.Out = out.str();
    r.Err = err.str();
    return r;
  }

  TServerProcess server_;
  std::shared_ptr<net::TMemoryPinStore> pins_ = std::make_shared<net::TMemoryPinStore>();
  launcher::test::TTempTree tree_;
  TCliEnvironment env_;
};

std::vector<std::string> Texts(const TValue& array) {
  std::vector<std::string> out;
  for (const TValue& v : array.AsArray()) out.push_back(v.AsText());
  return out;
}

TEST_F(LauncherCommandsTest, LaunchPlanPrintsWhatTheClientWouldStartHere) {
  const int32_t pkey = Pkey("admin", kAdminPassword, 1);
  TRun r = Run({"launch-plan", std::to_string(pkey)});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  TRecord plan = r.Json();
  EXPECT_EQ(plan.Get("pkey").AsInteger(), pkey);
  EXPECT_EQ(plan.Get("caption").AsText(), "Торговля");
  EXPECT_EQ(plan.Get("action").AsText(), "start");
  EXPECT_EQ(plan.Get("program").AsText(), (tree_ / "opt/1cv8/x86_64/8.3.24.1467/1cv8").string());
  EXPECT_EQ(Texts(plan.Get("arguments")),
            (std::vector<std::string>{"ENTERPRISE", "/F/srv/bases/Trade", "/NИванов", "/P********",
                                      "/L", "ru"}));
  EXPECT_TRUE(plan.Get("needLock").AsBoolean());
  EXPECT_THAT(r.Out + r.Err, Not(HasSubstr("cret")));

  // The user's own client settings choose the platform folder...
  {
    TIniFile ini(env_.ClientSettings);
    ini.WriteString("Paths", "1C83", (tree_ / "opt/1cv8/x86_64/8.3.22.1709").string());
    ini.UpdateFile();
  }
  r = Run({"launch-plan", std::to_string(pkey)});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Json().Get("program").AsText(),
            (tree_ / "opt/1cv8/x86_64/8.3.22.1709/1cv8").string());

  // ...and --paths names another file; a wrong folder is refused with the client's text.
  const fs::path other =
      tree_.File("other.ini", "[Paths]\n1C83=" + (tree_ / "nowhere").string() + "\n");
  r = Run({"launch-plan", std::to_string(pkey), "--paths", other.string(), "--mode", "1"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  plan = r.Json();
  EXPECT_EQ(plan.Get("action").AsText(), "refused");
  EXPECT_EQ(
      plan.Get("refusal").AsText(),
      "Путь к файлу 1С:Предприятие 8.3 указан не верно. Измените настройки в хост-приложении.");
  EXPECT_FALSE(plan.Get("needLock").AsBoolean());
}

TEST_F(LauncherCommandsTest, LaunchPlanRightsWebIbsAndErrors) {
  // Without IB administration and with the server's Configurator setting off: refused.
  const int32_t ivan = Pkey("ivan", "iv-pass", 1);
  TRun r = Run({"launch-plan", std::to_string(ivan), "--mode", "1"}, "ivan", "iv-pass");
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Json().Get("refusal").AsText(),
            "Недостаточно прав для запуска в режиме \"Конфигуратор\"");
  // An IB administrator may.
  r = Run({"launch-plan", std::to_string(Pkey("admin", kAdminPassword, 1)), "--mode", "1"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(Texts(r.Json().Get("arguments"))[0], "DESIGNER");

  // A web IB opens its address without the 1C login.
  r = Run({"launch-plan", std::to_string(Pkey("admin", kAdminPassword, 5))});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  TRecord plan = r.Json();
  EXPECT_EQ(plan.Get("action").AsText(), "open");
  EXPECT_EQ(plan.Get("document").AsText(), "https://web/zup");
  EXPECT_EQ(Texts(plan.Get("arguments")), (std::vector<std::string>{"/L", "ru"}));

  struct TCase {
    std::vector<std::string> Args;
    std::string User;
    int Code;
    std::string Err;
  };
  const TCase cases[] = {
      {{"launch-plan", "99999"},
       "admin",
       kExitFailed,
       "no visible IB of admin has the assignment PKEY 99999"},
      {{"launch-plan", "1", "--mode", "4"}, "admin", kExitUsage, "--mode"},
      {{"launch-plan", "1", "--paths", "/nonexistent.ini"}, "admin", kExitUsage, "no such file"},
      {{"launch-plan", "1"}, "", kExitUsage, "give --user"},
      {{"launch-plan", "1"}, "admin", kExitFailed, "Неверный пароль"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TRun e = Run(c.Args, c.User, c.Err == "Неверный пароль" ? "wrong" : kAdminPassword);
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_THAT(e.Err, HasSubstr(c.Err));
    EXPECT_EQ(e.Out, "");
  }
}

TEST_F(LauncherCommandsTest, ImportV8iMarksWhatExistsAndImportsTheRest) {
  const fs::path list =
      tree_.File("ibases.v8i",
                 "\xEF\xBB\xBF[Торговля копия]\r\nConnect=File=\"/SRV/BASES/TRADE/\";\r\n"
                 "[Склад]\r\nID=7\r\nConnect=File=\"/srv/bases/sklad\";\r\n"
                 "[Бухгалтерия]\r\nConnect=Srvr=\"SRV1\";Ref=\"ACC\";\r\n"
                 "[Зарплата 2]\r\nConnect=ws=\"https://web/zup2\";\r\n");
  const auto exists = [](const TRecord& result) {
    std::vector<bool> out;
    for (const TValue& b : result.Get("bases").AsArray())
      out.push_back(b.AsRecord().Get("exists").AsBoolean());
    return out;
  };

  TRun r = Run({"import-v8i", list.string(), "--folder", "2", "--dry-run"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  TRecord result = r.Json();
  EXPECT_EQ(exists(result), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(result.Get("imported").AsInteger(), 0);
  const TRecord& server_ib = result.Get("bases").AsArray()[2].AsRecord();
  EXPECT_EQ(server_ib.Get("location").AsText(), "Srvr=\"SRV1\";Ref=\"ACC\"");
  EXPECT_EQ(server_ib.Get("server").AsText(), "SRV1");
  EXPECT_EQ(server_ib.Get("ib").AsText(), "ACC");
  EXPECT_EQ(server_ib.Get("kind").AsInteger(), 6);
  EXPECT_EQ(server_ib.Get("locationType").AsInteger(), 1);
  EXPECT_EQ(Bases().RowCount(), 3u);

  r = Run({"import-v8i", list.string(), "--folder", "2"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  result = r.Json();
  EXPECT_EQ(result.Get("imported").AsInteger(), 2);
  EXPECT_EQ(result.Get("bases").AsArray()[1].AsRecord().Get("uid").AsInteger(), 6);
  EXPECT_EQ(result.Get("bases").AsArray()[3].AsRecord().Get("uid").AsInteger(), 7);
  EXPECT_TRUE(result.Get("bases").AsArray()[0].AsRecord().Get("uid").IsNull());

  const TDataSet bases = Bases();
  ASSERT_EQ(bases.RowCount(), 5u);
  std::map<int32_t, size_t> by_uid;
  for (size_t i = 0; i < bases.RowCount(); ++i) by_uid[bases.Cell(i, "UID").AsInteger()] = i;
  ASSERT_TRUE(by_uid.count(6) && by_uid.count(7));
  const size_t sklad = by_uid[6], web = by_uid[7];
  EXPECT_EQ(bases.Cell(sklad, "CAPTION").AsText(), "Склад");
  EXPECT_EQ(bases.Cell(sklad, "PID").AsInteger(), 2);
  EXPECT_EQ(bases.Cell(sklad, "TYPE").AsInteger(), 6);
  EXPECT_EQ(bases.Cell(sklad, "P1C_FILE_DB").AsText(), "/srv/bases/sklad");
  EXPECT_EQ(bases.Cell(sklad, "P1C_83_TYPE").AsInteger(), 0);
  EXPECT_TRUE(bases.Cell(sklad, "SHOWING").AsBoolean());
  EXPECT_FALSE(bases.Cell(sklad, "LOCKED").AsBoolean());
  EXPECT_EQ(bases.Cell(web, "P1C_8_WEB").AsText(), "https://web/zup2");
  EXPECT_EQ(bases.Cell(web, "P1C_83_TYPE").AsInteger(), 2);

  // Importing the same list again finds everything and changes nothing.
  r = Run({"import-v8i", list.string(), "--folder", "2"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(exists(r.Json()), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(Bases().RowCount(), 5u);

  // 8.1 has no web IBs: that section is left out.
  r = Run({"import-v8i", list.string(), "--folder", "0", "--platform", "8.1", "--dry-run"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Json().Get("bases").AsArray().size(), 3u);
}

TEST_F(LauncherCommandsTest, ImportV8iErrors) {
  const std::string list = tree_.File("l.v8i", "[A]\nConnect=File=\"/a\";\n").string();
  struct TCase {
    std::vector<std::string> Args;
    std::string User;
    int Code;
    std::string Err;
  };
  const TCase cases[] = {
      {{"import-v8i", list, "--folder", "99"},
       "admin",
       kExitFailed,
       "no IB folder with the UID 99"},
      {{"import-v8i", list, "--folder", "0"}, "ivan", kExitFailed, "no IB table"},
      {{"import-v8i", (tree_ / "none.v8i").string(), "--folder", "0"},
       "admin",
       kExitFailed,
       "Не обнаружены зарегистрированные базы 1С Предприятия 8.3!"},
      {{"import-v8i", list}, "admin", kExitUsage, "--folder"},
      {{"import-v8i", list, "--folder", "0", "--platform", "7.7"},
       "admin",
       kExitUsage,
       "--platform"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TRun e = Run(c.Args, c.User, c.User == "ivan" ? "iv-pass" : kAdminPassword);
    EXPECT_EQ(e.Code, c.Code);
    EXPECT_THAT(e.Err, HasSubstr(c.Err));
    EXPECT_EQ(e.Out, "");
  }
  EXPECT_EQ(Bases().RowCount(), 3u);
}

}  // namespace
}  // namespace talvenor::cli::test
