// Server addresses as people type them in the sign-in window and on talvenor-cli.

#include <gtest/gtest.h>

#include "common/server_address.h"

namespace talvenor {
namespace {

TEST(ServerAddress, HostsPortsAndIpv6AsTyped) {
  struct TCase {
    const char* typed;
    bool ok;
    const char* host;
    int port;  // 0: none typed
  } cases[] = {
      {"server", true, "server", 0},
      {"127.0.0.1:55559", true, "127.0.0.1", 55559},
      {"srv.example.org:1", true, "srv.example.org", 1},
      {"[::1]", true, "::1", 0},
      {"[::1]:11064", true, "::1", 11064},
      {"fe80::1", true, "fe80::1", 0},  // no brackets: all of it is the address
      {"", false, "", 0},
      {":11064", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:http", false, "", 0},
      {"host:80x", false, "", 0},
      {"[::1", false, "", 0},
      {"[]:80", false, "", 0},
      {"[::1]80", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string why;
    const auto a = ParseServerAddress(c.typed, &why);
    ASSERT_EQ(a.has_value(), c.ok) << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(a->Host, c.host);
    EXPECT_EQ(a->Port.value_or(0), c.port);
  }
}

TEST(ServerAddress, TheTypedPortWinsOverTheConfiguredOne) {
  const auto typed = ServerEndpoint("10.0.0.5:55559", "11064");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Host, "10.0.0.5");
  EXPECT_EQ(typed->Port, 55559);
  const auto configured = ServerEndpoint("10.0.0.5", "11064");
  ASSERT_TRUE(configured);
  EXPECT_EQ(configured->Port, 11064);
  EXPECT_FALSE(ServerEndpoint("10.0.0.5", "port"));  // nothing valid to connect to
  EXPECT_TRUE(ServerEndpoint("10.0.0.5:80", "port"));
}

}  // namespace
}  // namespace talvenor
