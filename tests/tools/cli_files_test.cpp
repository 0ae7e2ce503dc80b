// talvenor-cli files against the real server's gateway and a user's remote support (the
// same module the user's Talvenor Host runs): put, ls, get as an administrator, and a
// refusal for a user who is not one.

#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <sstream>

#include "client/remote/remote_support_client.h"
#include "tests/client/remote/file_fixture.h"
#include "tests/server/e2e/portal_fixture.h"
#include "tools/cli.h"
#include "tools/files_commands.h"

namespace talvenor::test {
namespace {

class CliFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->CreateStore();
    server_->Start();
    pins_ = std::make_shared<net::TMemoryPinStore>();
    AddStoreUsers(server_->Port(), pins_,
                  {{"boss", "pw-boss", true}, {"ivanov", "pw-ivanov", false}, {"petrov", "pw-petrov", false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    remote::TRemoteSupportOptions o;
    o.Io = io_.Executor();
    o.Events = net::StrandExecutor(events_.Executor());
    o.Pins = pins_;
    o.FirstContact = net::TFirstContact::Trust;
    o.RestartPause = 200ms;
    o.FileInbox = temp_ / "inbox";
    host_ = std::make_unique<remote::TRemoteSupportClient>(std::move(o));
    host_->Start("ivanov", "pw-ivanov", "127.0.0.1", server_->Port(), 10);
  }
  void TearDown() override {
    host_.reset();
    DrainNetwork(io_);
  }

  int Cli(const std::string& user, std::vector<std::string> args, std::string* out_text = nullptr,
          std::string* err_text = nullptr) {
    std::vector<std::string> all = {"--server", "127.0.0.1:" + std::to_string(server_->Port()), "--trust-new",
                                    "--user", user, "--password", "pw-" + user, "files", "--wait", user == "boss" ? "20" : "4"};
    all.insert(all.end(), args.begin(), args.end());
    cli::TCliEnvironment env;
    env.PinFile = temp_ / "pins";
    std::ostringstream out, err;
    const int code = cli::RunCli(all, out, err, env);
    if (out_text) *out_text = out.str();
    if (err_text) *err_text = err.str();
    return code;
  }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
  TFileTemp temp_;
  net::TIoThreads events_{1}, io_{1};
  std::unique_ptr<remote::TRemoteSupportClient> host_;
};

TServerProcess* CliFiles::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> CliFiles::pins_;

TEST_F(CliFiles, PutListAndGetAsAnAdministrator) {
  WriteFile(temp_ / "mine/настройки.ini", "[Main]\nx=1\n");
  WriteFile(temp_ / "mine/big.bin", Pattern(3'000'000));
  fs::create_directories(temp_ / "there");
  std::string out, err;
  ASSERT_EQ(Cli("boss", {"put", "ivanov", (temp_ / "mine/настройки.ini").string(), (temp_ / "mine/big.bin").string(),
                         "--to", (temp_ / "there").string()},
                &out, &err),
            cli::kExitOk)
      << err;
  EXPECT_EQ(ReadFile(temp_ / "there/настройки.ini"), "[Main]\nx=1\n");
  EXPECT_EQ(ReadFile(temp_ / "there/big.bin"), Pattern(3'000'000));
  // Without --to: the user's inbox.
  ASSERT_EQ(Cli("boss", {"put", "ivanov", (temp_ / "mine/настройки.ini").string()}, &out, &err), cli::kExitOk) << err;
  EXPECT_TRUE(fs::exists(temp_ / "inbox/настройки.ini"));

  ASSERT_EQ(Cli("boss", {"--json", "ls", "ivanov", (temp_ / "there").string()}, &out, &err), cli::kExitOk) << err;
  EXPECT_NE(out.find("\"name\":\"big.bin\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"size\":3000000"), std::string::npos) << out;

  fs::create_directories(temp_ / "back");
  ASSERT_EQ(Cli("boss", {"get", "ivanov", (temp_ / "there/big.bin").string(), (temp_ / "back/copy.bin").string()},
                &out, &err),
            cli::kExitOk)
      << err;
  EXPECT_EQ(ReadFile(temp_ / "back/copy.bin"), Pattern(3'000'000));

  // A missing remote file: the user's side answers, and the exit code says so.
  EXPECT_EQ(Cli("boss", {"get", "ivanov", (temp_ / "there/none").string(), (temp_ / "back").string()}, &out, &err),
            cli::kExitTransfer);
  EXPECT_NE(err.find("no such file"), std::string::npos) << err;
}

TEST_F(CliFiles, RefusedForAUserWhoIsNoAdministrator) {
  WriteFile(temp_ / "mine/x.txt", "x");
  std::string out, err;
  EXPECT_EQ(Cli("petrov", {"ls", "ivanov", "/"}, &out, &err), cli::kExitRefused) << err;
  EXPECT_NE(err.find("administrators only"), std::string::npos) << err;
  EXPECT_EQ(Cli("petrov", {"put", "ivanov", (temp_ / "mine/x.txt").string()}, &out, &err), cli::kExitRefused);
  EXPECT_FALSE(fs::exists(temp_ / "inbox/x.txt"));
}

}  // namespace
}  // namespace talvenor::test
