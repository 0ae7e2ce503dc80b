// "ConfigHost.ini" through the project's ini layer: defaults, round trips that keep what the
// client does not own, the server list forms, sealed passwords, and files of older layouts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "client/core/autorun.h"
#include "client/core/host_config.h"
#include "common/secret.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void Spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class HostConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("talvenor-config-" + std::to_string(std::random_device()()));
    loc_ = {root_ / "config" / "TalvenorHost", root_ / "program", root_ / "config" / "VardoHost"};
    fs::create_directories(loc_.ProgramFolder);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  TConfigLocation loc_;
  TSecretBox box_{fs::temp_directory_path() / "talvenor-config-tests.key"};
};

TEST_F(HostConfig, FreshUserGetsTheDefaults) {
  const THostSettings s = LoadConfig(loc_, box_);
  EXPECT_EQ(s, DefaultSettings());
  EXPECT_EQ(s.Server, "localhost");
  EXPECT_EQ(s.Port, "11064");
  EXPECT_FALSE(s.UserName.empty());  // the computer's name
  EXPECT_TRUE(s.StartWithWindows && s.StartWithWindowsMinimize && s.ShowBasesMiddleMouseClick);
  EXPECT_EQ(s.TimeIddleChatStatusWalked, 5);
  EXPECT_EQ(fs::status(loc_.DirConfig).permissions() & fs::perms::all, fs::perms::owner_all);

  SaveConfig(loc_, s, box_);
  const std::string text = Slurp(loc_.File());
  EXPECT_LT(text.find("[Server]"), text.find("[Settings]"));
  EXPECT_LT(text.find("[Settings]"), text.find("[ServerList]"));
  EXPECT_LT(text.find("[ServerList]"), text.find("[Paths]"));
  EXPECT_NE(text.find("ServerEmptyFlag = Empty"), std::string::npos) << text;
  EXPECT_NE(text.find("MinimizeAfterClose = 1"), std::string::npos) << text;
  EXPECT_EQ(LoadConfig(loc_, box_), s);
}

TEST_F(HostConfig, RoundTripKeepsWhatTheClientDoesNotOwn) {
  Spit(loc_.File(),
       "; written by hand\n"
       "[Paths]\n"
       "1C83 = /opt/1cv8/x86_64/8.3.24.1467\n"
       "[Server]\n"
       "; the office server\n"
       "Host = srv.corp.local\n"
       "Extra = kept\n"
       "[Control_ivanov]\n"
       "Mode = 1\n"
       "; one a line\n"
       "[ServerList]\n"
       "Server0 = old\n");
  THostSettings s = LoadConfig(loc_, box_);
  EXPECT_EQ(s.Server, "srv.corp.local");
  EXPECT_EQ(s.Exe83, "/opt/1cv8/x86_64/8.3.24.1467");
  EXPECT_EQ(s.ServerList, std::vector<std::string>{"old"});
  s.ServerList = {"a.corp", "b.corp", "c.corp"};
  s.Password = "Пароль 1";
  s.Ticket = "t1.ticket-of-the-server";
  s.AutoLogin = true;
  SaveConfig(loc_, s, box_);

  const std::string text = Slurp(loc_.File());
  for (const char* kept :
       {"; written by hand", "; the office server", "Extra = kept", "[Control_ivanov]", "Mode = 1",
        "; one a line", "Server0 = a.corp", "Server1 = b.corp", "Server2 = c.corp"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_EQ(text.find("ServerEmptyFlag"), std::string::npos);
  EXPECT_EQ(text.find("Пароль 1"), std::string::npos);  // sealed
  EXPECT_NE(text.find("Ticket = "), std::string::npos);  // beside the stored password ...
  EXPECT_EQ(text.find("ticket-of-the-server"), std::string::npos);  // ... and sealed too
  EXPECT_LT(text.find("[Paths]"), text.find("[Server]"));
  EXPECT_LT(text.find("[Control_ivanov]"), text.find("[ServerList]"));
  EXPECT_EQ(LoadConfig(loc_, box_), s);

  // Without the password no ticket is kept either: it would sign in as well as the password.
  s.Password.clear();
  SaveConfig(loc_, s, box_);
  EXPECT_EQ(Slurp(loc_.File()).find("Ticket"), std::string::npos);
  EXPECT_EQ(LoadConfig(loc_, box_).Ticket, "");
}

TEST_F(HostConfig, ValuesAsOlderFilesAndPeopleWriteThem) {
  struct {
    const char* name;
    std::string file;
    std::function<void(const THostSettings&)> check;
  } cases[] = {
      {"servers in the order of the section, other keys left out",
       "[ServerList]\nServer7 = seven\nServerX = no\nserver2 = two\nServer = no\nHost = no\n",
       [](const THostSettings& s) {
         EXPECT_EQ(s.ServerList, (std::vector<std::string>{"seven", "two"}));
       }},
      {"the empty flag wins over servers", "[ServerList]\nServerEmptyFlag = Empty\nServer0 = a\n",
       [](const THostSettings& s) { EXPECT_TRUE(s.ServerList.empty()); }},
      {"any non-zero number is true",
       "[Settings]\nAutoLogin = 2\nMinimizeAfterClose = 0\nMinimizeAfterRun = x\n",
       [](const THostSettings& s) {
         EXPECT_TRUE(s.AutoLogin);
         EXPECT_FALSE(s.MinimizeAfterClose);
         EXPECT_TRUE(s.MinimizeAfterRun);  // not a number: the default
       }},
      {"idle minutes brought into range", "[Settings]\nTimeIddleChatStatusWalked = 0\n",
       [](const THostSettings& s) { EXPECT_EQ(s.TimeIddleChatStatusWalked, 1); }},
      {"idle minutes beyond 16 bits", "[Settings]\nTimeIddleChatStatusWalked = 70000\n",
       [](const THostSettings& s) { EXPECT_EQ(s.TimeIddleChatStatusWalked, 1440); }},
      {"a password sealed with another key reads as empty",
       "[Server]\nPassword = " + TSecretBox(root_ / "other.key").Protect("secret") + "\n",
       [](const THostSettings& s) { EXPECT_EQ(s.Password, ""); }},
      {"an empty Paths key means the launcher's default", "[Paths]\n1C82 =\n",
       [](const THostSettings& s) { EXPECT_EQ(s.Exe82, ""); }},
      {"the directory import's login source", "[ImportAD]\nLoginFrom = sAMAccountName\n",
       [](const THostSettings& s) { EXPECT_EQ(s.ImportLoginFrom, "sAMAccountName"); }},
      {"an unknown login source is the common name", "[ImportAD]\nLoginFrom = mail\n",
       [](const THostSettings& s) { EXPECT_EQ(s.ImportLoginFrom, "cn"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(loc_.File(), c.file);
    c.check(LoadConfig(loc_, box_));
  }
}

TEST_F(HostConfig, OlderLayoutsAreTakenOver) {
  // The older installation's folder, with the password in the clear.
  Spit(loc_.LegacyDir / kConfigFileName, "[Server]\nHost = legacy\nPassword = plain-1\n");
  THostSettings s = LoadConfig(loc_, box_);
  EXPECT_EQ(s.Server, "legacy");
  EXPECT_EQ(s.Password, "plain-1");
  EXPECT_NE(Slurp(loc_.File()).find("Password = tvs1:"), std::string::npos);  // sealed at once
  EXPECT_TRUE(fs::exists(loc_.LegacyDir / kConfigFileName));                  // left in place
  // Ours exists now: the legacy file is not copied again.
  Spit(loc_.LegacyDir / kConfigFileName, "[Server]\nHost = legacy-2\n");
  EXPECT_EQ(LoadConfig(loc_, box_).Server, "legacy");

  // A file an administrator put beside the program replaces ours and goes away there.
  Spit(loc_.ProgramFolder / kConfigFileName, "[Server]\nHost = from-admin\n");
  fs::last_write_time(loc_.ProgramFolder / kConfigFileName,
                      fs::last_write_time(loc_.File()) + std::chrono::seconds(1));
  EXPECT_EQ(LoadConfig(loc_, box_).Server, "from-admin");
  EXPECT_FALSE(fs::exists(loc_.ProgramFolder / kConfigFileName));

  // Taken again only when it changes: a copy the user cannot delete beside the program (a
  // system folder) must not replace the user's own settings at every start.
  Spit(loc_.ProgramFolder / kConfigFileName, "[Server]\nHost = stale\n");
  fs::last_write_time(loc_.ProgramFolder / kConfigFileName,
                      fs::last_write_time(loc_.File()) - std::chrono::seconds(10));
  EXPECT_EQ(LoadConfig(loc_, box_).Server, "from-admin");
  EXPECT_TRUE(fs::exists(loc_.ProgramFolder / kConfigFileName));
  fs::last_write_time(loc_.ProgramFolder / kConfigFileName,
                      fs::last_write_time(loc_.File()) + std::chrono::seconds(10));
  EXPECT_EQ(LoadConfig(loc_, box_).Server, "stale");
}

TEST_F(HostConfig, AutorunEntryFollowsTheSettings) {
  const fs::path autostart = root_ / "autostart";
  const fs::path program = root_ / "my \"apps\" $HOME 100% \\ x" / "talvenor-host";
  const fs::path entry = AutorunEntryPath(autostart, program);
  EXPECT_EQ(entry, autostart / "talvenor-host.desktop");

  THostSettings s = DefaultSettings();
  ASSERT_TRUE(AddToAutorun(autostart, program, s));
  const std::string text = Slurp(entry);
  EXPECT_NE(text.find("Name=Talvenor Host\n"), std::string::npos) << text;
  // Quoted for the Exec rules, then backslashes doubled for the value rules.
  const std::string exec =
      "Exec=\"" + root_.string() +
      "/my \\\\\"apps\\\\\" \\\\$HOME 100%% \\\\\\\\ x/talvenor-host\" -minimize\n";
  EXPECT_NE(text.find(exec), std::string::npos) << text;

  s.StartWithWindowsMinimize = false;
  ASSERT_TRUE(AddToAutorun(autostart, program, s));
  EXPECT_EQ(Slurp(entry).find("-minimize"), std::string::npos);

  s.StartWithWindows = false;
  ASSERT_TRUE(AddToAutorun(autostart, program, s));
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
}  // namespace talvenor::client
