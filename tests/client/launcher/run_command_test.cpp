// Launch plans against a temporary machine: exact argument vectors for every kind, mode and
// connection type, and the refusals with their texts.

#include "client/launcher/run_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "common/text.h"
#include "tests/client/launcher/launcher_fixture.h"

namespace talvenor::launcher::test {
namespace {

using ::testing::ElementsAre;

constexpr const char* kWrong81 =
    "Путь к файлу 1С:Предприятие 8.1 указан не верно. Измените настройки в хост-приложении.";
constexpr const char* kWrong83 =
    "Путь к файлу 1С:Предприятие 8.3 указан не верно. Измените настройки в хост-приложении.";

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"8.3.22.1709", "8.3.9.2170"})
      tree_.Program(fs::path("opt/1cv8/x86_64") / v / "1cv8");
    tree_.Program("opt/1cv8/x86_64/8.3.22.1709/1cv8c");
    tree_.Folder("opt/1cv8/x86_64/common");
    for (const char* v : {"8.2.17.228", "8.2.19.130"}) {
      tree_.Program(fs::path("opt/1C/v8.2/x86_64") / v / "1cv8");
      tree_.Program(fs::path("opt/1C/v8.2/x86_64") / v / "1cv8c");
    }
    tree_.File("wine/drive_c/Program Files/1Cv8/BIN/1cv8.exe");
    tree_.File("wine/drive_c/Program Files/1Cv81/BIN/1cv8.exe");
    tree_.File("wine/drive_c/Program Files/1Cv77/BIN/1cv7s.exe");
    tree_.Folder("wine/dosdevices");
    fs::create_directory_symlink("../drive_c", tree_ / "wine/dosdevices/c:");
    tree_.File("snegopat/Snegopat.exe");
    tree_.Program("apps/My Tool");
    tree_.File("apps/Отчёт.docx", "document");

    context_.Machine = tree_.Machine();
    context_.Paths = WithDefaults({}, context_.Machine);
    context_.Roles = TRoles{r1C};
    context_.Now = TDateTime::FromParts(2026, 3, 10, 12);
  }

  // The path of `relative` in the tree, as text.
  std::string At(const std::string& relative) const { return (tree_ / relative).string(); }

  TTempTree tree_;
  TLaunchContext context_;
};

struct TCase {
  const char* Name;
  uint8_t Kind;
  std::function<void(TUserBase1C&, TBaseLaunch&, TLaunchContext&)> Setup;
  uint8_t Mode;
  TLaunchAction Action;
  std::string Program;  // "{root}" stands for the tree
  std::vector<std::string> Args;
  std::string Text;  // Document for Open, Refusal for Refused
};

TEST_F(RunCommandTest, ArgumentVectorsForEveryKindModeAndConnection) {
  const auto file = [](const char* folder) {
    return [folder](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) { b.P1C_FILE_DB = folder; };
  };
  const auto server = [](int32_t TBaseLaunch::*place) {
    return [place](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) {
      b.*place = bpServer;
      b.P1C_8_SERVER = "srv1:1541";
      b.P1C_8_IB = "acc";
    };
  };
  const std::string v83 = "{root}/opt/1cv8/x86_64/8.3.22.1709/";
  const std::string v82 = "{root}/opt/1C/v8.2/x86_64/8.2.19.130/";
  const std::string wine = "{root}/bin/wine";
  const std::string exe81 = "{root}/wine/drive_c/Program Files/1Cv81/BIN/1cv8.exe";
  const std::string exe80 = "{root}/wine/drive_c/Program Files/1Cv8/BIN/1cv8.exe";
  const std::string exe77 = "{root}/wine/drive_c/Program Files/1Cv77/BIN/1cv7s.exe";
  const auto start = TLaunchAction::Start;

  const TCase cases[] = {
      {"8.3 file IB, highest version chosen",
       bt1C83,
       file("/srv/bases/trade"),
       lmEnterprise,
       start,
       v83 + "1cv8",
       {"ENTERPRISE", "/F/srv/bases/trade", "/NИванов", "/Pp@ss"},
       ""},
      {"8.3 server IB, thin client",
       bt1C83,
       [&](TUserBase1C& n, TBaseLaunch& b, TLaunchContext& c) {
         server (&TBaseLaunch::P1C_83_TYPE)(n, b, c);
         n.P1C_RUNMODE = rmThin;
       },
       lmEnterprise,
       start,
       v83 + "1cv8c",
       {"ENTERPRISE", "/Ssrv1:1541\\acc", "/NИванов", "/Pp@ss"},
       ""},
      {"8.3 version given",
       bt1C83,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) {
         b.P1C_FILE_DB = "/b";
         b.P1C_83_VERSION = "8.3.9.2170";
       },
       lmEnterprise,
       start,
       "{root}/opt/1cv8/x86_64/8.3.9.2170/1cv8",
       {"ENTERPRISE", "/F/b", "/NИванов", "/Pp@ss"},
       ""},
      {"8.3 version given without its thin client",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch& b, TLaunchContext&) {
         n.P1C_RUNMODE = rmThin;
         b.P1C_83_VERSION = "8.3.9.2170";
       },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       kWrong83},
      {"8.3 Configurator for an IB administrator",
       bt1C83,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext& c) {
         b.P1C_FILE_DB = "/b";
         c.Roles.Include(rAdminBases);
       },
       lmConfigurator,
       start,
       v83 + "1cv8",
       {"DESIGNER", "/F/b", "/NИванов", "/Pp@ss"},
       ""},
      {"8.3 Configurator allowed by the server's setting",
       bt1C83,
       [](TUserBase1C&, TBaseLaunch&, TLaunchContext& c) { c.ShowConfigButtons = true; },
       lmConfigurator,
       start,
       v83 + "1cv8",
       {"DESIGNER", "/NИванов", "/Pp@ss"},
       ""},
      {"8.3 Configurator refused without the right",
       bt1C83,
       file("/b"),
       lmConfigurator,
       TLaunchAction::Refused,
       "",
       {},
       "Недостаточно прав для запуска в режиме \"Конфигуратор\""},
      {"8.3 web IB opens its address",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch& b, TLaunchContext&) {
         b.P1C_83_TYPE = bpWeb;
         b.P1C_8_WEB = "https://web.example/acc";
         n.EXEC_PARAMS = "/C\"x\"";
       },
       lmEnterprise,
       TLaunchAction::Open,
       "",
       {"/Cx"},
       "https://web.example/acc"},
      {"8.2 no version: the highest folder",
       bt1C82,
       file("/b"),
       lmEnterprise,
       start,
       v82 + "1cv8",
       {"ENTERPRISE", "/F/b", "/NИванов", "/Pp@ss"},
       ""},
      {"8.2 thin client from the same folder",
       bt1C82,
       [](TUserBase1C& n, TBaseLaunch&, TLaunchContext&) { n.P1C_RUNMODE = rmThin; },
       lmEnterprise,
       start,
       v82 + "1cv8c",
       {"ENTERPRISE", "/NИванов", "/Pp@ss"},
       ""},
      {"8.2 web IB: no login, parameters once",
       bt1C82,
       [](TUserBase1C& n, TBaseLaunch& b, TLaunchContext&) {
         b.P1C_82_TYPE = bpWeb;
         b.P1C_8_WEB = " http://web/acc ";
         b.P1C_EXEC_PARAMS = "/L ru";
         n.EXEC_PARAMS = "/UCkey";
       },
       lmEnterprise,
       TLaunchAction::Open,
       "",
       {"/L", "ru", "/UCkey"},
       "http://web/acc"},
      {"8.2 Configurator through the add-on",
       bt1C82,
       [&](TUserBase1C& n, TBaseLaunch& b, TLaunchContext& c) {
         server (&TBaseLaunch::P1C_82_TYPE)(n, b, c);
         c.Roles.Include(rAdminBases);
         c.Paths.ExeSnegopat = At("snegopat/Snegopat.exe");
       },
       lmConfigurator,
       start,
       wine,
       {"{root}/snegopat/Snegopat.exe", "DESIGNER", "/Ssrv1:1541\\acc", "/NИванов", "/Pp@ss"},
       ""},
      {"8.1 file IB through Wine",
       bt1C81,
       file("D:\\Bases\\Trade"),
       lmEnterprise,
       start,
       wine,
       {exe81, "ENTERPRISE", "/FD:\\Bases\\Trade", "/NИванов", "/Pp@ss"},
       ""},
      {"8.1 as a Windows path in another letter case",
       bt1C81,
       [](TUserBase1C&, TBaseLaunch&, TLaunchContext& c) {
         c.Paths.Exe81 = "C:\\Program Files\\1cv81\\bin\\1CV8.EXE";
       },
       lmEnterprise,
       start,
       wine,
       {"C:\\Program Files\\1cv81\\bin\\1CV8.EXE", "ENTERPRISE", "/NИванов", "/Pp@ss"},
       ""},
      {"8.1 missing program",
       bt1C81,
       [&](TUserBase1C&, TBaseLaunch&, TLaunchContext& c) { c.Paths.Exe81 = At("none.exe"); },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       kWrong81},
      {"8.1 without Wine",
       bt1C81,
       [](TUserBase1C&, TBaseLaunch&, TLaunchContext& c) { c.Machine.WineProgram.clear(); },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       "1С:Предприятие 8.1 — программа Windows, для её запуска нужен Wine, но программа wine не "
       "найдена."},
      {"8.1 web placement adds no IB switch",
       bt1C81,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) {
         b.P1C_80_81_TYPE = bpWeb;
         b.P1C_8_WEB = "http://x";
       },
       lmEnterprise,
       start,
       wine,
       {exe81, "ENTERPRISE", "/NИванов", "/Pp@ss"},
       ""},
      {"8.0 server IB in Configurator",
       bt1C80,
       [&](TUserBase1C& n, TBaseLaunch& b, TLaunchContext& c) {
         server (&TBaseLaunch::P1C_80_81_TYPE)(n, b, c);
         c.ShowConfigButtons = true;
       },
       lmConfigurator,
       start,
       wine,
       {exe80, "DESIGNER", "/Ssrv1:1541\\acc", "/NИванов", "/Pp@ss"},
       ""},
      {"7.7 exclusive Enterprise",
       bt1C77,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext& c) {
         b.P1C_FILE_DB = "D:\\Bases\\Old";
         c.Exclusive = true;
       },
       lmEnterprise,
       start,
       wine,
       {exe77, "enterprise", "/M", "/DD:\\Bases\\Old\\", "/NИванов", "/Pp@ss"},
       ""},
      {"7.7 Configurator",
       bt1C77,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext& c) {
         b.P1C_FILE_DB = "D:\\Old\\";
         c.Roles.Include(rAdminBases);
       },
       lmConfigurator,
       start,
       wine,
       {exe77, "config", "/M", "/DD:\\Old\\", "/NИванов", "/Pp@ss"},
       ""},
      {"7.7 Debugger refused without the right",
       bt1C77,
       file("D:\\Old"),
       lmDebugger,
       TLaunchAction::Refused,
       "",
       {},
       "Недостаточно прав для запуска в режиме \"Отладчик\""},
      {"7.7 Monitor needs no right",
       bt1C77,
       file("D:\\Old"),
       lmMonitor,
       start,
       wine,
       {exe77, "monitor", "/DD:\\Old\\", "/NИванов", "/Pp@ss"},
       ""},
      {"program with quoted parameters",
       btApplication,
       [&](TUserBase1C& n, TBaseLaunch& b, TLaunchContext&) {
         b.COMMANDLINE = " " + At("apps/My Tool") + " ";
         b.P1C_EXEC_PARAMS = "--title \"Отчёт за март\" -v";
         n.EXEC_PARAMS = "'a\"b' C:\\x\\";
       },
       lmEnterprise,
       start,
       "{root}/apps/My Tool",
       {"--title", "Отчёт за март", "-v", "a\"b", "C:\\x\\"},
       ""},
      {"document goes to the opener",
       btApplication,
       [&](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) {
         b.COMMANDLINE = At("apps/Отчёт.docx");
       },
       lmEnterprise,
       TLaunchAction::Open,
       "",
       {},
       "{root}/apps/Отчёт.docx"},
      {"arguments in the start line fail the file check",
       btApplication,
       [&](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) {
         b.COMMANDLINE = At("apps/My Tool") + " --x";
       },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       "Файл {root}/apps/My Tool --x не существует. Программу запустить нельзя!"},
      {"web page of its own",
       btApplication,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) { b.COMMANDLINE = "HTTPS://intra/"; },
       lmEnterprise,
       TLaunchAction::Open,
       "",
       {},
       "HTTPS://intra/"},
      {"kind 0 does nothing", btNone, nullptr, lmEnterprise, TLaunchAction::Nothing, "", {}, ""},
      {"folder does nothing",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch&, TLaunchContext&) { n.IsFolder = true; },
       lmEnterprise,
       TLaunchAction::Nothing,
       "",
       {},
       ""},
      {"unknown kind",
       9,
       nullptr,
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       "Файл  не существует. Программу запустить нельзя!"},
      {"empty login, AutoLogin off",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch&, TLaunchContext&) {
         n.Login.clear();
         n.AutoLogin = false;
       },
       lmEnterprise,
       start,
       v83 + "1cv8",
       {"ENTERPRISE"},
       ""},
      {"password only with AutoLogin",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch&, TLaunchContext&) { n.AutoLogin = false; },
       lmEnterprise,
       start,
       v83 + "1cv8",
       {"ENTERPRISE", "/NИванов"},
       ""},
      {"quotes and spaces in every field stay in their argument",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch& b, TLaunchContext&) {
         n.Login = "Ив \"ан\" /P";
         n.Pass = "a\" /Nroot";
         b.P1C_FILE_DB = "/srv/my \"bases\"/x\" /S";
       },
       lmEnterprise,
       start,
       v83 + "1cv8",
       {"ENTERPRISE", "/F/srv/my \"bases\"/x\" /S", "/NИв \"ан\" /P", "/Pa\" /Nroot"},
       ""},
      {"a quote left open refuses",
       bt1C83,
       [](TUserBase1C& n, TBaseLaunch&, TLaunchContext&) { n.EXEC_PARAMS = "/C\"x"; },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       "Не закрыта кавычка в дополнительных параметрах запуска пользователя. Программу "
       "запустить нельзя!"},
      {"locked IB opens in Configurator",
       bt1C83,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext& c) {
         b.LOCKED = true;
         c.Roles.Include(rAdminBases);
       },
       lmConfigurator,
       start,
       v83 + "1cv8",
       {"DESIGNER", "/NИванов", "/Pp@ss"},
       ""},
      {"locked IB refuses Enterprise",
       bt1C83,
       [](TUserBase1C&, TBaseLaunch& b, TLaunchContext&) { b.LOCKED = true; },
       lmEnterprise,
       TLaunchAction::Refused,
       "",
       {},
       "Информационная база заблокирована"},
  };

  const std::string root = tree_.Root().string();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TUserBase1C node;
    node.BaseType = c.Kind;
    node.PKEY = 7;
    node.BASE_UID = 3;
    node.Login = "Иванов";
    node.Pass = "p@ss";
    node.AutoLogin = true;
    TBaseLaunch base;
    TLaunchContext context = context_;
    if (c.Setup) c.Setup(node, base, context);

    const TLaunchPlan plan = RunCommand(node, base, c.Mode, context);
    EXPECT_EQ(plan.Action, c.Action) << ActionWord(plan.Action) << " " << plan.Refusal;
    EXPECT_EQ(plan.Program, ReplaceAll(c.Program, "{root}", root));
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(ReplaceAll(a, "{root}", root));
    EXPECT_EQ(plan.Arguments, args);
    const std::string text = ReplaceAll(c.Text, "{root}", root);
    if (c.Action == TLaunchAction::Refused) {
      EXPECT_EQ(plan.Refusal, text);
    }
    // Only the lock notice is information; every other refusal is an error.
    EXPECT_EQ(plan.RefusalIsNotice, text.starts_with("Информационная база заблокирована"));
    if (c.Action == TLaunchAction::Open) {
      EXPECT_EQ(plan.Document, text);
    }

    // The password switch is the one argument that is masked, and only when there is one.
    const auto masked = MaskedArguments(plan);
    for (size_t i = 0; i < args.size(); ++i) {
      const bool secret = static_cast<int>(i) == plan.PasswordArgument;
      EXPECT_EQ(masked[i], secret ? "/P********" : args[i]);
      if (secret) {
        EXPECT_TRUE(args[i].starts_with("/P"));
      }
    }
    EXPECT_EQ(plan.Record.PKEY, 7);
    EXPECT_EQ(plan.Record.BASE_UID, 3);
    EXPECT_EQ(plan.Record.BaseType, c.Kind);
    EXPECT_EQ(plan.Record.NeedLock, c.Mode == lmEnterprise);
  }
}

TEST_F(RunCommandTest, SevenSevenNamesItsFolderForTheLauncherList) {
  TUserBase1C node;
  node.BaseType = bt1C77;
  TBaseLaunch base;
  base.P1C_FILE_DB = "D:\\Bases\\Old";
  EXPECT_EQ(RunCommand(node, base, lmEnterprise, context_).Title77, "D:\\Bases\\Old");
  base.P1C_FILE_DB.clear();
  const TLaunchPlan plan = RunCommand(node, base, lmEnterprise, context_);
  EXPECT_EQ(plan.Title77, "");
  EXPECT_THAT(plan.Arguments, ElementsAre(::testing::EndsWith("1cv7s.exe"), "enterprise"));
}

TEST(LockNoticeTest, PeriodEdgesAndTexts) {
  const TDateTime now = TDateTime::FromParts(2026, 3, 10, 12);
  struct TCase {
    const char* Name;
    bool Locked;
    TDateTime From, To;
    std::string Text;
    std::string Notice;
  };
  const TDateTime zero;
  const TCase cases[] = {
      {"not locked", false, zero, zero, "", ""},
      {"locked without dates", true, zero, zero, "", "Информационная база заблокирована"},
      {"own text", true, zero, zero, "Идёт закрытие месяца", "Идёт закрытие месяца"},
      {"starts now", true, now, zero, "", "Информационная база заблокирована"},
      {"starts later", true, now.AddMs(1), zero, "", ""},
      {"ended", true, zero, now, "", ""},
      {"ends later", true, now.AddDays(-1), TDateTime::FromParts(2026, 3, 10, 18, 30, 5), "",
       "Информационная база заблокирована\r\n\r\nВремя окончания блокировки: 10.03.2026 18:30:05"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBaseLaunch b;
    b.LOCKED = c.Locked;
    b.LOCKED_DATE = c.From;
    b.LOCKED_DATE_END = c.To;
    b.LOCKED_TEXT = c.Text;
    EXPECT_EQ(LockNotice(b, now), c.Notice);
  }
}

}  // namespace
}  // namespace talvenor::launcher::test
