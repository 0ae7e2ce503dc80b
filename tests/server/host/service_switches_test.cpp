#include "server/host/service_switches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/service_control.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

// The switches drive the service manager; a fake systemctl first on PATH records the calls.
class ServiceSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("talvenor-switch-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "units");
    fs::copy_file(fs::path(TALVENOR_SOURCE_DIR) / "tests/fixtures/fake-systemctl",
                  dir_ / "bin" / "systemctl");
    old_path_ = std::getenv("PATH");
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    setenv("FAKE_SYSTEMCTL_DIR", dir_.c_str(), 1);
    setenv("FAKE_UNIT_DIR", (dir_ / "units").c_str(), 1);
    config_.Program = "/opt/talvenor/talvenor-server";
    config_.Home = "/var/lib/talvenor";
    config_.UnitDir = dir_ / "units";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // The calls other than state queries, in order; the log is cleared.
  std::vector<std::string> Calls() {
    std::ifstream in(dir_ / "calls");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("show", 0) != 0) out.push_back(line.substr(0, line.find(' ')));
    fs::remove(dir_ / "calls");
    return out;
  }
  fs::path dir_;
  std::string old_path_;
  platform::TServiceConfig config_;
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
