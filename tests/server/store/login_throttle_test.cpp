#include "server/store/login_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor::store::testing {
namespace {

using namespace std::chrono_literals;
using TClock = TLoginThrottle::TClock;

// A throttle on a clock the test moves by hand.
struct TThrottleOnFakeClock {
  explicit TThrottleOnFakeClock(TThrottleSettings s = {})
      : Throttle(
            s, [this](std::string_view t) { Log.emplace_back(t); }, [this] { return Now; }) {}
  void Fail(int times, const char* login, const char* address) {
    for (int i = 0; i < times; ++i) Throttle.Failed(login, address);
  }
  TClock::time_point Now = TClock::time_point(1h);
  std::vector<std::string> Log;
  TLoginThrottle Throttle;
};

TEST(LoginThrottle, LoginsAndAddressesAreClosedAfterTheirLimits) {
  struct Case {
    const char* name;
    int failures;         // failed sign-ins of login "a" from address "1.1.1.1"
    const char* login;    // then asked for this login
    const char* address;  // from this address
    bool refused;
  };
  const Case cases[] = {
      {"four failures: still open", 4, "a", "1.1.1.1", false},
      {"five: the login is closed", 5, "a", "1.1.1.1", true},
      {"from anywhere", 5, "A", "2.2.2.2", true},
      {"another login from the same address is not", 5, "b", "1.1.1.1", false},
      {"twenty: the address is closed for every login", 20, "b", "1.1.1.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TThrottleOnFakeClock t;
    // Spread so that the login's own limit does not keep resetting the address's count.
    for (int i = 0; i < c.failures; ++i)
      t.Throttle.Failed(i < 5 ? "a" : ("x" + std::to_string(i)).c_str(), "1.1.1.1");
    EXPECT_EQ(t.Throttle.Refused(c.login, c.address).count() > 0, c.refused);
  }
}

TEST(LoginThrottle, BlocksGrowAndRunOutAndASuccessClearsTheLogin) {
  TThrottleSettings s;
  s.Block = 60s;
  s.MaxBlock = 200s;
  TThrottleOnFakeClock t(s);
  t.Fail(5, "a", "");
  EXPECT_EQ(t.Throttle.Refused("a", ""), 60s);
  ASSERT_EQ(t.Log.size(), 1u);
  EXPECT_EQ(t.Log[0].find("Вход пользователя \"a\" закрыт на 60 с"), 0u) << t.Log[0];
  t.Now += 59s;
  EXPECT_EQ(t.Throttle.Refused("a", ""), 1s);
  t.Now += 1s;
  EXPECT_EQ(t.Throttle.Refused("a", ""), 0s);

  t.Fail(5, "a", "");  // again: twice as long, then capped
  EXPECT_EQ(t.Throttle.Refused("a", ""), 120s);
  t.Now += 120s;
  t.Fail(5, "a", "");
  EXPECT_EQ(t.Throttle.Refused("a", ""), 200s);

  // Failures spread wider than the window never close it.
  t.Now += 200s;
  t.Throttle.Succeeded("a");
  for (int i = 0; i < 10; ++i) {
    t.Throttle.Failed("a", "");
    t.Now += 15s;
  }
  EXPECT_EQ(t.Throttle.Refused("a", ""), 0s);
  // A success clears the count: the block starts over at its first length.
  t.Fail(4, "a", "");
  t.Throttle.Succeeded("a");
  t.Fail(4, "a", "");
  EXPECT_EQ(t.Throttle.Refused("a", ""), 0s);
  t.Fail(1, "a", "");
  EXPECT_EQ(t.Throttle.Refused("a", ""), 60s);
}

TEST(LoginThrottle, ForgottenLoginsDoNotPileUp) {
  TThrottleOnFakeClock t;
  for (int i = 0; i < 5000; ++i) {
    t.Throttle.Failed("guess" + std::to_string(i), "");
    t.Now += 100ms;
  }
  // Only the logins of the last window are still counted.
  EXPECT_LT(t.Throttle.Tracked(), 2000u);
}

TEST(LoginThrottle, PeerAddressDropsThePort) {
  EXPECT_EQ(PeerAddress("10.0.0.7:51234"), "10.0.0.7");
  EXPECT_EQ(PeerAddress("::1:443"), "::1");
  EXPECT_EQ(PeerAddress("[fe80::1]:443"), "fe80::1");
  EXPECT_EQ(PeerAddress("local"), "local");
}

}  // namespace
}  // namespace talvenor::store::testing
