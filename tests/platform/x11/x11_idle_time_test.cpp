// Idle time from a real X server: it grows while nothing happens and starts again at input.

#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "platform/x11/x11_idle_time.h"
#include "tests/fixtures/xvfb_display.h"

namespace talvenor::platform {
namespace {

using namespace std::chrono_literals;

TEST(X11IdleTime, GrowsUntilInputComes) {
  test::TXvfbDisplay x;
  ASSERT_FALSE(x.Name().empty()) << x.Error();
  auto idle = OpenX11IdleTime(x.Name());
  ASSERT_TRUE(idle);

  // Wait (bounded) until the session has been idle for a while.
  std::optional<std::chrono::milliseconds> before;
  for (int i = 0; i < 500; ++i) {
    before = idle->IdleTime();
    ASSERT_TRUE(before);
    if (*before >= 1500ms) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(*before, 1500ms);

  const TProcessResult moved = RunProgram(
      {"env", "DISPLAY=" + x.Name(), "xdotool", "mousemove", "10", "20", "mousemove", "30", "40"});
  ASSERT_EQ(moved.ExitCode, 0);
  const auto after = idle->IdleTime();
  ASSERT_TRUE(after);
  EXPECT_LT(*after, *before);
}

TEST(X11IdleTime, NoDisplayGivesNothing) {
  EXPECT_EQ(OpenX11IdleTime(":9999"), nullptr);
}

}  // namespace
}  // namespace talvenor::platform
