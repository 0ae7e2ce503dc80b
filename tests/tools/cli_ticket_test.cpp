// talvenor-cli keeps the server's resumption ticket beside its pins and signs in on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <sstream>

#include "tests/server/e2e/server_process.h"
#include "tools/cli.h"

namespace talvenor::cli::test {
namespace {

using talvenor::test::kAdminPassword;
using talvenor::test::TServerProcess;
namespace fs = std::filesystem;

TEST(CliTickets, ALaterRunSignsInOnTheKeptTicketAndOnThePasswordOnceItIsRefused) {
  TServerProcess server;
  server.CreateStore();
  server.Start();
  const fs::path dir = fs::temp_directory_path() / ("talvenor-cli-ticket-" + std::to_string(std::random_device()()));
  TCliEnvironment env;
  env.PinFile = dir / "talvenor" / "pins";
  int asked = 0;
  env.ReadPassword = [&](const std::string&) -> std::optional<std::string> {
    ++asked;
    return kAdminPassword;
  };
  const auto run = [&] {
    std::ostringstream out, err;
    const int code = RunCli({"--server", "127.0.0.1:" + std::to_string(server.Port()), "--trust-new",
                             "--user", "admin", "call", "Status", "user=\"admin\"", "status=1"},
                            out, err, env);
    EXPECT_EQ(code, 0) << err.str();
  };
  run();
  EXPECT_EQ(asked, 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "talvenor" / "tickets").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  run();
  EXPECT_EQ(asked, 1);  // the ticket signed in

  // A new ticket key refuses it: the password is asked for once, and a new ticket kept.
  server.Stop();
  server.SetSetting("Server", "Port", std::to_string(server.Port()));
  fs::remove(server.Home() / "tickets.key");
  server.Start();
  run();
  EXPECT_EQ(asked, 2);
  run();
  EXPECT_EQ(asked, 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talvenor::cli::test
