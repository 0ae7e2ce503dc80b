// Watching real processes by pidfd: children, strangers, signals, and a recycled id.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/process_watch.h"

namespace talvenor::platform {
namespace {

using namespace std::chrono_literals;

// Polls until the process is seen to end; the wait is bounded so a fault fails the test.
bool EndsSoon(TWatchedProcess& p) {
  for (int i = 0; i < 1000; ++i) {
    if (!p.Running()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(WatchedProcess, ChildIsReapedOnceItEnds) {
  const pid_t pid = StartProgram({"sleep", "30"}, "/dev/null");
  TWatchedProcess p(pid);
  EXPECT_TRUE(p.Running());
  EXPECT_TRUE(p.Signal(SIGTERM));
  ASSERT_TRUE(EndsSoon(p));
  // Reaped through the handle: no zombie is left for waitpid to find.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_FALSE(p.Signal(SIGKILL));
}

TEST(WatchedProcess, ProcessThatIsNotOurChild) {
  // "sh" starts a sleep in the background and ends, so the sleep belongs to init.
  const TProcessResult r = RunProgram({"sh", "-c", "sleep 30 >/dev/null 2>&1 & echo $!"});
  ASSERT_EQ(r.ExitCode, 0);
  const pid_t pid = static_cast<pid_t>(std::stol(r.Output));
  TWatchedProcess p(pid);
  EXPECT_TRUE(p.Running());
  EXPECT_TRUE(p.Signal(SIGKILL));
  EXPECT_TRUE(EndsSoon(p));
}

TEST(WatchedProcess, GoneProcessCannotBeOpened) {
  const pid_t pid = StartProgram({"true"}, "/dev/null");
  ::waitpid(pid, nullptr, 0);
  EXPECT_THROW(TWatchedProcess{pid}, std::system_error);
}

TEST(WatchedProcess, HandleOutlivesItsProcessId) {
  // Once the watched child is reaped its id may go to another process; the handle still
  // refers to the ended one, so neither the check nor a signal reaches the newcomer.
  const pid_t pid = StartProgram({"sleep", "30"}, "/dev/null");
  TWatchedProcess p(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_FALSE(p.Running());
  EXPECT_FALSE(p.Signal(SIGKILL));
}

}  // namespace
}  // namespace talvenor::platform
