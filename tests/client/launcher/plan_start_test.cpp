// The real start path: programs started from their argument vectors record what they got,
// the process record names them and the sweep reaps them; documents go to the opener; the
// 7.7 launcher list is kept for the moment of the start through Wine's "reg".

#include "client/launcher/plan_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/launcher/run_command.h"
#include "client/launcher/titles77.h"
#include "platform/user_program.h"
#include "tests/client/launcher/launcher_fixture.h"

namespace talvenor::launcher::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> SplitNul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Sweeps until the program has ended, as the process list does every second.
bool SweepUntilEnded(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    if (platform::ProgramEnded(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class PlanStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fake 1C that writes its arguments, NUL-separated, and its working folder.
    const std::string record = "printf '%s\\0' \"$@\" > '" + (tree_ / "args").string() +
                               "'\npwd > '" + (tree_ / "cwd").string() + "'\n";
    tree_.Program("opt/1cv8/x86_64/8.3.24.1467/1cv8", record);
    // A fake Wine: "reg" calls are logged with the prefix they ran in; programs record like 1C.
    tree_.Program("bin/wine",
                  "if [ \"$1\" = reg ]; then printf '%s|%s\\n' \"$WINEPREFIX\" \"$*\" >> '" +
                      (tree_ / "reg.log").string() + "'; exit 0; fi\n" + record);
    tree_.File("wine/drive_c/Program Files/1Cv77/BIN/1cv7.exe");
    context_.Machine = tree_.Machine(false);
    context_.Machine.WineProgram = (tree_ / "bin/wine").string();
    context_.Paths = WithDefaults({}, context_.Machine);
    context_.Roles = TRoles{r1C};
    services_.Log = [this](std::string_view line) { log_.emplace_back(line); };
    services_.Open = [this](const std::string& doc) {
      opened_.push_back(doc);
      return open_result_;
    };
  }

  TLaunchPlan Plan(uint8_t kind, const std::string& file_db) {
    TUserBase1C node;
    node.BaseType = kind;
    node.PKEY = 41;
    node.BASE_UID = 17;
    node.Login = "Петров";
    node.Pass = "se cret\"";
    node.AutoLogin = true;
    TBaseLaunch base;
    base.P1C_FILE_DB = file_db;
    return RunCommand(node, base, lmEnterprise, context_);
  }

  // Waits for the fake program's record of its arguments.
  std::vector<std::string> RecordedArgs(pid_t pid) {
    EXPECT_TRUE(SweepUntilEnded(pid));
    return SplitNul(Slurp(tree_ / "args"));
  }

  TTempTree tree_;
  TLaunchContext context_;
  TStartServices services_;
  std::vector<std::string> log_;
  std::vector<std::string> opened_;
  bool open_result_ = true;
};

TEST_F(PlanStartTest, StartedProgramGetsTheExactVectorAndIsRecordedAndSwept) {
  const TLaunchPlan plan = Plan(bt1C83, "/srv/bases/Торговля \"2\"");
  ASSERT_EQ(plan.Action, TLaunchAction::Start) << plan.Refusal;
  const TStartOutcome r = StartPlan(plan, services_);
  ASSERT_TRUE(r.Started) << r.Error;
  EXPECT_GT(r.Record.Handle, 0);
  EXPECT_EQ(r.Record.PKEY, 41);
  EXPECT_EQ(r.Record.BASE_UID, 17);
  EXPECT_EQ(r.Record.BaseType, bt1C83);
  EXPECT_TRUE(r.Record.NeedLock);
  EXPECT_EQ(r.Record.CommandLine, "");
  EXPECT_THAT(RecordedArgs(static_cast<pid_t>(r.Record.Handle)),
              ElementsAre("ENTERPRISE", "/F/srv/bases/Торговля \"2\"", "/NПетров", "/Pse cret\""));
  // Reaped once: the second sweep no longer knows it.
  EXPECT_FALSE(platform::ProgramEnded(static_cast<pid_t>(r.Record.Handle)));
  EXPECT_TRUE(opened_.empty());
  for (const std::string& line : log_) EXPECT_THAT(line, ::testing::Not(HasSubstr("cret")));
}

TEST_F(PlanStartTest, WorkingFolderIsTheOneThePlanNames) {
  TLaunchPlan plan = Plan(bt1C83, "/b");
  plan.WorkingFolder = tree_.Folder("work");
  const TStartOutcome r = StartPlan(plan, services_);
  ASSERT_TRUE(r.Started) << r.Error;
  RecordedArgs(static_cast<pid_t>(r.Record.Handle));
  EXPECT_EQ(Slurp(tree_ / "cwd"), (tree_ / "work").string() + "\n");
}

TEST_F(PlanStartTest, WhatCannotStartGoesToTheOpenerOrFails) {
  struct TCase {
    const char* Name;
    TLaunchAction Action;
    std::string Program;
    std::string Document;
    bool OpenerTakes;
    bool Started, Opened;
    std::string Error;
  };
  const std::string doc = tree_.File("report.odt").string();
  const TCase cases[] = {
      {"document", TLaunchAction::Open, "", doc, true, false, true, ""},
      {"document the opener refuses", TLaunchAction::Open, "", doc, false, false, false,
       "Программа не может быть запущена!"},
      {"not a program, with a document to fall back on", TLaunchAction::Start, doc, doc, true,
       false, true, ""},
      {"missing program without a document", TLaunchAction::Start, (tree_ / "missing").string(), "",
       true, false, false, "Программа не может быть запущена!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    opened_.clear();
    open_result_ = c.OpenerTakes;
    TLaunchPlan plan;
    plan.Action = c.Action;
    plan.Program = c.Program;
    plan.Document = c.Document;
    const TStartOutcome r = StartPlan(plan, services_);
    EXPECT_EQ(r.Started, c.Started);
    EXPECT_EQ(r.Opened, c.Opened);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(opened_, c.Document.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{c.Document});
  }
  TLaunchPlan refused;
  refused.Action = TLaunchAction::Refused;
  refused.Refusal = "Информационная база заблокирована";
  EXPECT_EQ(StartPlan(refused, services_).Error, "Информационная база заблокирована");
}

TEST_F(PlanStartTest, SevenSevenFolderIsListedOnlyForTheStartAndOnlyWhenMissing) {
  const std::string prefix = (tree_ / "wine").string();
  tree_.File("wine/user.reg",
             "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-1\n\n"
             "#arch=win64\n\n"
             "[Software\\\\1C\\\\1Cv7\\\\7.7\\\\Titles] 1700000000\n#time=1d9\n"
             "\"D:\\\\BASES\\\\Old\\\\\"=\"\\x0421\\x0442\\x0430\\x0440\\x0430\\x044f\"\n\n"
             "[Software\\\\Other] 1700000000\n\"E:\\\\New\\\\\"=\"x\"\n");
  const TTitles77 titles(tree_ / "wine", context_.Machine.WineProgram);
  ASSERT_TRUE(titles.Present());
  services_.Titles = &titles;

  // Already listed (another letter case, trailing "\"): neither added nor removed.
  TStartOutcome r = StartPlan(Plan(bt1C77, "d:\\bases\\old"), services_);
  ASSERT_TRUE(r.Started) << r.Error;
  EXPECT_THAT(RecordedArgs(static_cast<pid_t>(r.Record.Handle)),
              ElementsAre(::testing::EndsWith("1Cv77/BIN/1cv7.exe"), "enterprise",
                          "/Dd:\\bases\\old\\", "/NПетров", "/Pse cret\""));
  EXPECT_EQ(Slurp(tree_ / "reg.log"), "");

  // Not listed (a value of another key does not count): added before, removed after.
  r = StartPlan(Plan(bt1C77, "E:\\New"), services_);
  ASSERT_TRUE(r.Started) << r.Error;
  RecordedArgs(static_cast<pid_t>(r.Record.Handle));
  EXPECT_EQ(Slurp(tree_ / "reg.log"),
            prefix +
                "|reg add HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles /v E:\\New\\ /t "
                "REG_SZ /d vardocontrol /f\n" +
                prefix +
                "|reg delete HKEY_CURRENT_USER\\Software\\1C\\1Cv7\\7.7\\Titles /v E:\\New\\ /f\n");
  EXPECT_TRUE(log_.empty());

  // The list as the importer reads it.
  const auto values = titles.Read();
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ(*values, (std::vector<TRegistryValue>{{"D:\\BASES\\Old\\", "Старая"}}));
}

TEST_F(PlanStartTest, SevenSevenWithoutWineRegistryIsSkippedWithALogLine) {
  const TTitles77 titles(tree_ / "wine", context_.Machine.WineProgram);
  services_.Titles = &titles;
  const TStartOutcome r = StartPlan(Plan(bt1C77, "D:\\Old"), services_);
  ASSERT_TRUE(r.Started) << r.Error;
  RecordedArgs(static_cast<pid_t>(r.Record.Handle));
  EXPECT_THAT(log_, ElementsAre(HasSubstr("7.7 launcher list is skipped")));
  EXPECT_FALSE(fs::exists(tree_ / "reg.log"));
}

}  // namespace
}  // namespace talvenor::launcher::test
