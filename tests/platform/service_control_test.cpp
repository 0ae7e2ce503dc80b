#include "platform/service_control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/service_notify.h"
#include "tests/fixtures/fake_systemctl.h"

namespace talvenor::platform {
namespace {

namespace fs = std::filesystem;

using FakeSystemctl = test::TFakeSystemctl;

TEST_F(FakeSystemctl, InstallLaunchHaltRemove) {
  TServiceControl svc(config_);
  EXPECT_FALSE(svc.ServiceExists());
  EXPECT_EQ(svc.ServiceState(), std::nullopt);
  Calls();

  ASSERT_TRUE(svc.InstallService());
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"daemon-reload", "enable"}));
  EXPECT_TRUE(fs::exists(svc.UnitPath()));
  EXPECT_EQ(svc.ServiceState(), "Остановлен");

  EXPECT_TRUE(svc.InstallService());  // exists: nothing is written again
  EXPECT_EQ(Calls("show"), std::vector<std::string>{});

  EXPECT_TRUE(svc.LaunchService());
  EXPECT_EQ(svc.ServiceState(), "Запущен");
  EXPECT_TRUE(svc.HaltService());
  EXPECT_EQ(svc.ServiceState(), "Остановлен");
  Calls();

  EXPECT_TRUE(svc.RemoveService());
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"stop", "disable", "daemon-reload"}));
  EXPECT_FALSE(fs::exists(svc.UnitPath()));
  EXPECT_TRUE(svc.RemoveService());  // already gone
  EXPECT_FALSE(svc.LaunchService());
}

TEST_F(FakeSystemctl, APackagedUnitIsEnabledAndDisabledButNeverRewrittenOrDeleted) {
  config_.Packaged = true;
  TServiceControl svc(config_);
  fs::create_directories(config_.UnitDir);
  const std::string shipped = "[Service]\nExecStart=/usr/sbin/talvenor-server --service\n";
  std::ofstream(svc.UnitPath()) << shipped;
  std::ofstream(dir_ / "loaded");  // systemd has read the package's unit
  auto unit_text = [&] {
    std::ifstream in(svc.UnitPath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  Calls();
  ASSERT_TRUE(svc.InstallService());
  EXPECT_EQ(Calls("show"), std::vector<std::string>{"enable"});
  ASSERT_TRUE(svc.RemoveService());
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"stop", "disable"}));
  EXPECT_EQ(unit_text(), shipped);
}

TEST_F(FakeSystemctl, FailuresAreReported) {
  TServiceControl svc(config_);
  setenv("FAKE_SYSTEMCTL_FAIL", "1", 1);
  EXPECT_FALSE(svc.ServiceExists());
  EXPECT_EQ(svc.ServiceState(), std::nullopt);
  EXPECT_FALSE(svc.InstallService());
  EXPECT_FALSE(svc.HaltService());
}

TEST_F(FakeSystemctl, RefusalsAreToldApartFromOtherFailures) {
  TServiceControl svc(config_);
  ASSERT_TRUE(svc.InstallService());
  ASSERT_TRUE(svc.LaunchService());
  setenv("FAKE_SYSTEMCTL_DENY", "1", 1);
  TServiceFailure why = TServiceFailure::None;
  EXPECT_FALSE(svc.HaltService(&why));
  EXPECT_EQ(why, TServiceFailure::Denied);
  EXPECT_FALSE(svc.RemoveService(&why));
  EXPECT_EQ(why, TServiceFailure::Denied);
  EXPECT_TRUE(svc.ServiceExists());
  unsetenv("FAKE_SYSTEMCTL_DENY");
  ASSERT_TRUE(svc.RemoveService(&why));
  EXPECT_EQ(why, TServiceFailure::None);

  setenv("FAKE_SYSTEMCTL_DENY", "1", 1);
  EXPECT_FALSE(svc.InstallService(&why));
  EXPECT_EQ(why, TServiceFailure::Denied);
  EXPECT_FALSE(svc.LaunchService(&why));
  EXPECT_EQ(why, TServiceFailure::Denied);

  // Starting a unit systemd does not know is no question of rights.
  unsetenv("FAKE_SYSTEMCTL_DENY");
  std::filesystem::remove_all(dir_ / "units");
  std::filesystem::create_directories(dir_ / "units");
  ASSERT_FALSE(svc.ServiceExists());
  EXPECT_FALSE(svc.LaunchService(&why));
  EXPECT_EQ(why, TServiceFailure::Failed);
}

TEST_F(FakeSystemctl, OneQueryTellsAnUnknownUnitFromAFailedQuery) {
  TServiceControl svc(config_);
  auto status = svc.QueryStatus();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->Exists);
  EXPECT_EQ(status->Word, "");
  ASSERT_TRUE(svc.InstallService());
  ASSERT_TRUE(svc.LaunchService());
  status = svc.QueryStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Exists);
  EXPECT_EQ(status->Word, "Запущен");
  setenv("FAKE_SYSTEMCTL_FAIL", "1", 1);
  EXPECT_EQ(svc.QueryStatus(), std::nullopt);
}

TEST(ServiceControl, UnitFileRunsTheServerInServiceMode) {
  TServiceConfig c;
  c.Program = "/opt/tal venor/talvenor-server";
  c.Home = "/srv/\"home\"/100%";
  const std::string unit = TServiceControl(c).UnitText();
  EXPECT_NE(unit.find("ExecStart=\"/opt/tal venor/talvenor-server\" --service --home "
                      "\"/srv/\\\"home\\\"/100%%\"\n"),
            std::string::npos)
      << unit;
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(unit.find("AmbientCapabilities=CAP_NET_RAW\n"), std::string::npos);
  EXPECT_NE(unit.find("Description=Служба Talvenor Control\n"), std::string::npos);
  c.ConfigFile = "/etc/talvenor/ConfigServer.ini";
  EXPECT_NE(TServiceControl(c).UnitText().find(
                " --config \"/etc/talvenor/ConfigServer.ini\"\n"),
            std::string::npos);
}

TEST(ServiceControl, StateWords) {
  struct {
    const char *active, *sub, *word;
  } cases[] = {
      {"active", "running", "Запущен"},
      {"activating", "start", "Запускается"},
      {"deactivating", "stop", "Останавливается"},
      {"inactive", "dead", "Остановлен"},
      {"failed", "failed", "Остановлен"},
      {"activating", "auto-restart", "Перезапускается"},
      {"reloading", "reload", "Перезапускается"},
      {"maintenance", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TServiceControl::StateWord(c.active, c.sub), c.word);
}

TEST(ServiceNotify, SendsToTheNotifySocket) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const std::string name = "@talvenor-notify-test-" + std::to_string(getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, name.data(), name.size());
  addr.sun_path[0] = '\0';
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
            0);
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(NotifyServiceManager("READY=1"));
  setenv("NOTIFY_SOCKET", name.c_str(), 1);
  EXPECT_TRUE(NotifyServiceManager("READY=1"));
  unsetenv("NOTIFY_SOCKET");
  char buf[64] = {};
  EXPECT_EQ(recv(fd, buf, sizeof buf, MSG_DONTWAIT), 7);
  EXPECT_STREQ(buf, "READY=1");
  close(fd);
}

}  // namespace
}  // namespace talvenor::platform
