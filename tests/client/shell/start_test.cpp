// Start-up without a server: the switches, one instance per program file and user, and
// "-file", which shows its window and signs in nowhere.

#include <QSignalSpy>

#include "client/shell/host_shell.h"
#include "client/shell/host_switches.h"
#include "client/shell/page_registry.h"
#include "client/shell/single_instance.h"
#include "net/pin_store.h"
#include "tests/client/shell/shell_fixture.h"

namespace talvenor::client {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

class StartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }
  test::TTempFolder dir_;
};

TEST_F(StartTest, SwitchesInAnyCaseAndPlace) {
  struct {
    QStringList Args;
    bool Waiting, Minimize, File;
  } cases[] = {
      {{}, false, false, false},
      {{"-startwaiting"}, true, false, false},
      {{"x", "-MINIMIZE", "--other"}, false, true, false},
      {{"-File", "-StartWaiting", "-minimize"}, true, true, true},
      {{"minimize", "-file=1", "/file"}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const THostSwitches s = ParseHostSwitches(c.Args);
    EXPECT_EQ(s.StartWaiting, c.Waiting);
    EXPECT_EQ(s.Minimize, c.Minimize);
    EXPECT_EQ(s.File, c.File);
  }
}

TEST_F(StartTest, ASecondInstanceAsksTheFirstToRestore) {
  const QString folder = QString::fromStdString(dir_.Path().string());
  auto first = std::make_unique<TSingleInstance>("talvenor-host", folder);
  QSignalSpy restore(first.get(), &TSingleInstance::restoreRequested);
  ASSERT_TRUE(first->TryClaim());

  TSingleInstance second("talvenor-host", folder);
  EXPECT_FALSE(second.TryClaim());
  EXPECT_TRUE(second.AskToRestore());
  EXPECT_TRUE(WaitUntil([&] { return restore.count() == 1; }));
  // "-startwaiting" gives up once its time is over while the first still runs.
  EXPECT_FALSE(second.WaitAndClaim(300ms));

  // Another program file is another instance.
  TSingleInstance other("talvenor-host-2", folder);
  EXPECT_TRUE(other.TryClaim());

  // The first ends: its socket file stays behind, as after a crash, and the lock is free.
  first.reset();
  EXPECT_TRUE(second.WaitAndClaim(10s));
  TSingleInstance third("talvenor-host", folder);
  EXPECT_FALSE(third.TryClaim());
  QSignalSpy restore2(&second, &TSingleInstance::restoreRequested);
  EXPECT_TRUE(third.AskToRestore());
  EXPECT_TRUE(WaitUntil([&] { return restore2.count() == 1; }));
}

TEST_F(StartTest, FileSwitchShowsItsWindowAndSignsInNowhere) {
  TDM hub(test::HubOptions(dir_.Path()), nullptr, nullptr);
  // Everything an automatic sign-in needs is there.
  hub.Settings().AutoLogin = true;
  hub.Settings().UserName = "ivanova";
  hub.Settings().Server = "127.0.0.1";
  TPageRegistry pages;
  int quit = -1;
  TShellOptions o;
  o.Switches.File = true;
  o.Pins = std::make_shared<net::TMemoryPinStore>();
  o.Quit = [&quit](int code) { quit = code; };
  TShell shell(hub, pages, o);
  shell.Start();

  EXPECT_FALSE(hub.LoggedIn()) << "no sign-in was started";
  EXPECT_EQ(shell.Auth(), nullptr);
  ASSERT_NE(shell.FileWindow(), nullptr);
  EXPECT_TRUE(shell.FileWindow()->isVisible());
  EXPECT_EQ(shell.FileWindow()->windowTitle(),
            QStringLiteral("Разворачивание информационной базы"));
  int visible = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) visible += w->isVisible();
  EXPECT_EQ(visible, 1) << "that window alone";

  shell.FileWindow()->close();
  EXPECT_TRUE(WaitUntil([&] { return quit == 0; })) << "closing it ends the program";
}

}  // namespace
}  // namespace talvenor::client
