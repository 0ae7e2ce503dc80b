#include "server/host/window_rules.h"

#include <gtest/gtest.h>

#include "platform/service_control.h"
#include "server/host/service_actions.h"

namespace talvenor {
namespace {

TEST(WindowRules, ControlsFollowRunTypeServiceAndServer) {
  struct {
    const char* name;
    TWindowFacts facts;
    TWindowControls want;
  } cases[] = {
      // RunType, ServiceWord, ServiceExists, Listening, UsePing, Busy
      {"application, stopped, no service",
       {0, "", false, false, false, false},
       {false, true, false, true, true, false, true, false}},
      {"application, stopped, service installed",
       {0, "Остановлен", true, false, true, false},
       {false, true, false, true, false, true, true, true}},
      {"application, listening: the service's own state does not count",
       {0, "Запущен", true, true, true, false},
       {true, false, true, false, false, false, false, false}},
      {"application, service running but this program stopped",
       {0, "Запущен", true, false, false, false},
       {false, true, false, true, false, true, true, false}},
      {"service, running",
       {1, "Запущен", true, false, true, false},
       {true, false, true, false, false, false, false, false}},
      {"service, starting counts as running",
       {1, "Запускается", true, false, false, false},
       {true, false, true, false, false, false, false, false}},
      {"service, stopping does not",
       {1, "Останавливается", true, false, false, false},
       {false, true, false, true, false, true, true, false}},
      {"service, not installed, state unknown",
       {1, "Ошибка получения статуса", false, false, true, false},
       {false, true, false, true, true, false, true, true}},
      {"service mode ignores this program's listener",
       {1, "Остановлен", true, true, false, false},
       {false, true, false, true, false, true, true, false}},
      {"busy: nothing to press until the service manager answers",
       {1, "Остановлен", true, false, true, true},
       {false, false, false, false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TWindowControls got = UpdateControls(c.facts);
    EXPECT_EQ(got.Running, c.want.Running);
    EXPECT_EQ(got.Start, c.want.Start);
    EXPECT_EQ(got.Stop, c.want.Stop);
    EXPECT_EQ(got.RunType, c.want.RunType);
    EXPECT_EQ(got.Install, c.want.Install);
    EXPECT_EQ(got.Remove, c.want.Remove);
    EXPECT_EQ(got.Settings, c.want.Settings);
    EXPECT_EQ(got.PingInterval, c.want.PingInterval);
  }
}

TEST(WindowRules, StatusTexts) {
  EXPECT_EQ(ApplicationStatus(true, 11064), "Запущен. Порт [11064]");
  EXPECT_EQ(ApplicationStatus(false, 11064), "Остановлен");
  EXPECT_EQ(ServiceLabel(std::nullopt), "Ошибка получения статуса");
  EXPECT_EQ(ServiceLabel(platform::TServiceStatus{false, ""}), "");
  EXPECT_EQ(ServiceLabel(platform::TServiceStatus{true, "Запущен"}), "Запущен");
}

TEST(WindowRules, RootCommandIsQuotedForTheShell) {
  struct {
    const char *program, *home;
    TServiceAction action;
    const char* want;
  } cases[] = {
      {"/usr/bin/talvenor-server", "/var/lib/talvenor", TServiceAction::Install,
       "sudo /usr/bin/talvenor-server --home /var/lib/talvenor -installserver"},
      {"/opt/Talvenor Server/talvenor-server", "/srv/it's here", TServiceAction::Remove,
       "sudo '/opt/Talvenor Server/talvenor-server' --home '/srv/it'\\''s here' -deleteserver"},
      {"/opt/t/talvenor-server", "/home/a/$(rm -rf x)", TServiceAction::Launch,
       "sudo /opt/t/talvenor-server --home '/home/a/$(rm -rf x)' -runserver"},
      {"/opt/t/talvenor-server", "/home/оператор", TServiceAction::Halt,
       "sudo /opt/t/talvenor-server --home '/home/оператор' -stopserver"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    platform::TServiceConfig config;
    config.Program = c.program;
    config.Home = c.home;
    EXPECT_EQ(RootCommand(config, c.action), c.want);
  }
}

}  // namespace
}  // namespace talvenor
