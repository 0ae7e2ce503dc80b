// Start-up without a server: the switches, and one instance per program file and user.

#include <QSignalSpy>
#include <QTest>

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
    bool Waiting, Minimize;
    QStringList Ignored;
    QString Control = {};
  } cases[] = {
      {{}, false, false, {}},
      {{"-startwaiting"}, true, false, {}},
      {{"x", "-MINIMIZE", "--other"}, false, true, {"x", "--other"}},
      // "-file" is no switch here: the Windows program showed an empty window for it.
      {{"-File", "-StartWaiting", "-minimize"}, true, true, {"-File"}},
      {{"minimize", "/file"}, false, false, {"minimize", "/file"}},
      // "-control" takes the next argument as the login, whatever it looks like.
      {{"-Control", "ivanov", "-minimize"}, false, true, {}, "ivanov"},
      {{"-control", "-minimize"}, false, false, {}, "-minimize"},
      // Without a login it is no switch.
      {{"-minimize", "-control"}, false, true, {"-control"}},
      {{"-control", " "}, false, false, {"-control", " "}},
      {{"-files", "ivanov", "-minimize"}, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    const THostSwitches s = ParseHostSwitches(c.Args);
    EXPECT_EQ(s.StartWaiting, c.Waiting);
    EXPECT_EQ(s.Minimize, c.Minimize);
    EXPECT_EQ(s.Ignored, c.Ignored);
    EXPECT_EQ(s.Control, c.Control);
  }
  EXPECT_EQ(ParseHostSwitches({"-FILES", "ivanov"}).FilesLogin, "ivanov");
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
  // "-files LOGIN" asks for the file manager on that computer.
  QSignalSpy files(&second, &TSingleInstance::filesRequested);
  EXPECT_TRUE(third.AskToOpenFiles("ivanov"));
  EXPECT_TRUE(WaitUntil([&] { return files.count() == 1; }));
  EXPECT_EQ(files.at(0).at(0).toString(), "ivanov");
  EXPECT_TRUE(third.AskToOpenFiles("two words"));
  QTest::qWait(200);
  EXPECT_EQ(files.count(), 1) << "not a login";
}

// "-control LOGIN" reaches the running instance as a request naming the login; a login that
// would carry a second line is not sent at all.
TEST_F(StartTest, ASecondInstancePassesAControlRequest) {
  const QString folder = QString::fromStdString(dir_.Path().string());
  TSingleInstance first("talvenor-host", folder);
  QSignalSpy control(&first, &TSingleInstance::controlRequested);
  QSignalSpy restore(&first, &TSingleInstance::restoreRequested);
  ASSERT_TRUE(first.TryClaim());

  TSingleInstance second("talvenor-host", folder);
  EXPECT_TRUE(second.AskToControl(QStringLiteral("Иванов.И")));
  ASSERT_TRUE(WaitUntil([&] { return control.count() == 1; }));
  EXPECT_EQ(control.at(0).at(0).toString(), QStringLiteral("Иванов.И"));
  EXPECT_FALSE(second.AskToControl(QStringLiteral("a\nrestore")));
  EXPECT_FALSE(second.AskToControl(QStringLiteral("  ")));
  EXPECT_TRUE(second.AskToRestore());
  ASSERT_TRUE(WaitUntil([&] { return restore.count() == 1; }));
  EXPECT_EQ(control.count(), 1);
}

}  // namespace
}  // namespace talvenor::client
