#include "server/host/service_switches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/service_control.h"
#include "tests/fixtures/fake_systemctl.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

// The switches drive the service manager; a fake systemctl first on PATH records the calls.
class ServiceSwitches : public test::TFakeSystemctl {
 protected:
  void SetUp() override {
    TFakeSystemctl::SetUp();
    config_.Home = "/var/lib/talvenor";
  }
  // The calls other than state queries.
  std::vector<std::string> Calls() { return TFakeSystemctl::Calls("show"); }
};

TEST_F(ServiceSwitches, InstallInCapitalsReplacesARunningService) {
  const platform::TServiceControl svc(config_);
  ASSERT_TRUE(HandleServiceSwitches({"-INSTALLSERVER"}, svc));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"daemon-reload", "enable", "start"}));
  EXPECT_EQ(svc.ServiceState(), "Запущен");

  // Already installed and running: stopped, removed, installed again and started.
  ASSERT_TRUE(HandleServiceSwitches({"-InstallServer"}, svc));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "stop", "disable", "daemon-reload",
                                               "daemon-reload", "enable", "start"}));
  EXPECT_EQ(svc.ServiceState(), "Запущен");
}

TEST_F(ServiceSwitches, EachSwitchAndTheFirstMatchOnly) {
  const platform::TServiceControl svc(config_);
  ASSERT_TRUE(HandleServiceSwitches({"-installserver"}, svc));
  Calls();
  ASSERT_TRUE(HandleServiceSwitches({"--home", "x", "-STOPSERVER", "-runserver"}, svc));
  EXPECT_EQ(Calls(), std::vector<std::string>{"stop"});
  ASSERT_TRUE(HandleServiceSwitches({"-runserver"}, svc));
  EXPECT_EQ(Calls(), std::vector<std::string>{"start"});
  ASSERT_TRUE(HandleServiceSwitches({"-deleteserver"}, svc));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop", "stop", "disable", "daemon-reload"}));
  EXPECT_FALSE(svc.ServiceExists());
  EXPECT_FALSE(HandleServiceSwitches({"--headless", "installserver"}, svc));
  EXPECT_EQ(Calls(), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvenor
