// The tool's own behaviour against a stand-in module: what it sends, in which order, on
// which connection, what it prints and how it exits.

#include "tools/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "common/program_version.h"
#include "common/push_command.h"
#include "net/tls.h"
#include "tests/tools/fake_msg_server.h"

namespace talvenor::cli::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("talvenor-cli-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    env_.PinFile = dir_ / "config" / "talvenor" / "pins";
  }
  void TearDown() override {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TFakeMsgServer& StartServer(bool tls = false) {
    server_ = std::make_unique<TFakeMsgServer>(tls, dir_ / "cert");
    return *server_;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

  TRun Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    TRun r;
    r.Code = RunCli(args, out, err, env_);
    r.Out = out.str();
    r.Err = err.str();
    return r;
  }
  // A call against the plain stand-in.
  TRun RunPlain(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plain", "--server", Address()});
    return Run(std::move(args));
  }

  std::filesystem::path dir_;
  TCliEnvironment env_;
  std::unique_ptr<TFakeMsgServer> server_;
};

TEST_F(CliTest, CommandLineErrorsAreRefusedBeforeAnyCall) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Err;
  };
  const TCase cases[] = {
      {{}, "subcommand"},
      {{"call"}, "FUNCTION"},
      {{"call", "Echo", "novalue"}, "\"novalue\" is not NAME=VALUE"},
      {{"call", "Echo", "=5"}, "\"=5\" is not NAME=VALUE"},
      {{"call", "Echo", "a={\"b\":"}, "field \"a\": not valid JSON"},
      {{"call", "Echo", "when={\"$datetime\":\"yesterday\"}"},
       "field \"when\": $datetime: \"yesterday\""},
      {{"call", "Echo", "a=1", "A=2"}, "given twice"},
      {{"--password", "x", "userlist"}, "--user"},
      {{"--server", "host:0", "userlist"}, "port"},
      {{"--server", "host:http", "userlist"}, "port"},
      {{"--server", ":11064", "userlist"}, "no host"},
      {{"--server", "[::1", "userlist"}, "[ADDRESS]"},
      {{"poll", "--seconds", "-1"}, "seconds"},
      {{"--plain", "poll"}, "give --user"},
      {{"--user", "admin", "call", "Ping"}, "needs a password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const TRun r = Run(c.Args);
    EXPECT_EQ(r.Code, kExitUsage);
    EXPECT_THAT(r.Err, HasSubstr(c.Err));
    EXPECT_EQ(r.Out, "");
  }
  const TRun v = Run({"--version"});
  EXPECT_EQ(v.Code, kExitOk);
  EXPECT_EQ(v.Out, std::string("talvenor-cli ") + ProductVersion() + "\n");
}

TEST_F(CliTest, CallSignsInAroundTheFunctionOnOneSession) {
  auto& server = StartServer();
  const TRun r =
      RunPlain({"--user", "admin", "--password", "secret", "call", "Echo", "user=\"admin\"", "n=5",
                "when={\"$datetime\":\"2026-12-15T10:00:00.000\"}"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Out,
            "{\n  \"user\": \"admin\",\n  \"n\": 5,\n  \"when\": \"2026-12-15T10:00:00.000\"\n}\n");

  const auto calls = server.Calls();
  ASSERT_THAT(server.Names(), ElementsAre("Login", "Echo", "Logout"));
  EXPECT_EQ(calls[0].Fields,
            (TRecord{{"user", "admin"}, {"pass", "secret"}, {"ver", ProductVersion()}}));
  EXPECT_EQ(calls[1].Fields.Get("when"), TValue(TDateTime::FromParts(2026, 12, 15, 10)));
  EXPECT_EQ(calls[2].Fields, (TRecord{{"user", "admin"}}));
  EXPECT_EQ(calls[1].Session, calls[0].Session);
  EXPECT_EQ(calls[2].Session, calls[0].Session);
}

TEST_F(CliTest, CallWithoutUserSendsOnlyTheGivenFieldsAndPrintsNull) {
  auto& server = StartServer();
  const TRun r = RunPlain({"call", "Nothing"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Out, "null\n");
  const auto calls = server.Calls();
  ASSERT_THAT(server.Names(), ElementsAre("Nothing"));
  EXPECT_TRUE(calls[0].Fields.empty());
}

TEST_F(CliTest, ErrorResultGoesToStderrWithExitOneAndStillSignsOut) {
  auto& server = StartServer();
  const TRun r = RunPlain({"--user", "admin", "--password", "secret", "call", "Fail"});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_EQ(r.Err, "Нет прав на изменение\n");
  EXPECT_EQ(r.Out, "");
  EXPECT_THAT(server.Names(), ElementsAre("Login", "Fail", "Logout"));
}

TEST_F(CliTest, RefusedLoginStopsBeforeTheFunction) {
  auto& server = StartServer();
  const TRun r = RunPlain({"--user", "Иван", "--password", "wrong", "call", "Echo"});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_EQ(r.Err, "Неверный пароль для пользователя \"Иван\".\n");
  EXPECT_THAT(server.Names(), ElementsAre("Login"));
}

TEST_F(CliTest, PasswordComesFromTheEnvironmentWhenNotGiven) {
  auto& server = StartServer();
  std::string asked;
  env_.ReadPassword = [&](const std::string& login) -> std::optional<std::string> {
    asked = login;
    return "secret";
  };
  const TRun r = RunPlain({"--user", "admin", "call", "Nothing"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(asked, "admin");
  EXPECT_EQ(server.Calls().at(0).Fields.Get("pass"), TValue("secret"));
}

TEST_F(CliTest, UserListPrintsTheRecordWithoutSigningIn) {
  auto& server = StartServer();
  const TRun r = RunPlain({"--user", "admin", "--password", "secret", "userlist"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Out,
            "{\n  \"users\": \"admin\\r\\nИван\\r\\n\",\n  \"hidden\": \"\",\n  \"ver\": "
            "\"1.0.0.1\",\n  \"autoreg\": false\n}\n");
  EXPECT_THAT(server.Names(), ElementsAre("UserList"));
}

TEST_F(CliTest, ChangeSetArrivesAsADataSetWithItsLog) {
  auto& server = StartServer();
  const TRun r =
      RunPlain({"call", "ChangeTable", "user=\"admin\"", "table=\"GROUPS_USERS\"",
                R"(data={"$changes":[{"insert":{"UID":3,"PID":1,"CAPTION":"Склад"}},)"
                R"({"update":{"old":{"UID":2,"CAPTION":"Офис"},"new":{"CAPTION":"Бухгалтерия"}}},)"
                R"({"delete":{"UID":4}}]})"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  const auto calls = server.Calls();
  ASSERT_THAT(server.Names(), ElementsAre("ChangeTable"));
  const TValue& data = calls[0].Fields.Get("data");
  ASSERT_EQ(data.Kind(), TValueKind::DataSet);
  const TDataSet& set = data.AsDataSet();
  EXPECT_EQ(set.Fields, (std::vector<TFieldDef>{{"UID", TValueKind::Integer},
                                                {"PID", TValueKind::Integer},
                                                {"CAPTION", TValueKind::Text}}));
  EXPECT_TRUE(set.Rows.empty());
  EXPECT_EQ(set.Changes, (std::vector<TChange>{
                             {TChangeKind::Insert, {}, {3, 1, "Склад"}},
                             {TChangeKind::Update, {2, {}, "Офис"}, {2, {}, "Бухгалтерия"}},
                             {TChangeKind::Delete, {4, {}, {}}, {}},
                         }));
}

TEST_F(CliTest, PollSignsInTwiceEchoesCheckAndSignsOut) {
  auto& server = StartServer();
  const TDateTime t1 = TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 1);
  const TDateTime t2 = TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 2);
  auto cmd = [](TPushCommand c) { return TField{kPushCmd, PushCode(c)}; };
  server.QueueBatch(
      {TRecord{cmd(TPushCommand::Online), {"login", "Иван"}},
       TRecord{cmd(TPushCommand::Chat), {"from", "Иван"}, {"text", "Привет"}, {"dt", t1}}},
      t1);
  server.QueueBatch({TRecord{cmd(TPushCommand::ClearCache)}}, t2);

  const TRun r = RunPlain({"--user", "admin", "--password", "secret", "poll", "--seconds", "2"});
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Out,
            "{\"CMD\":0,\"login\":\"Иван\"}\n"
            "{\"CMD\":2,\"from\":\"Иван\",\"text\":\"Привет\",\"dt\":\"2026-12-15T10:00:00.001\"}\n"
            "{\"CMD\":6}\n");

  const auto calls = server.Calls();
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0].Function, "Login");
  EXPECT_EQ(calls[1].Function, "Login2");
  EXPECT_EQ(calls[1].Fields, (TRecord{{"user", "admin"}, {"pass", "secret"}}));
  EXPECT_NE(calls[1].Session, calls[0].Session);
  EXPECT_EQ(calls.back().Function, "Logout");
  EXPECT_EQ(calls.back().Session, calls[0].Session);
  EXPECT_EQ(calls.back().Fields, (TRecord{{"user", "admin"}}));

  // Between sign-in and sign-out: only polls, on the second session, each sending back the
  // check of the batch before it.
  std::vector<TValue> checks;
  for (size_t i = 2; i + 1 < calls.size(); ++i) {
    ASSERT_EQ(calls[i].Function, "GetData");
    EXPECT_EQ(calls[i].Session, calls[1].Session);
    EXPECT_EQ(calls[i].Fields.size(), 2u);
    EXPECT_EQ(calls[i].Fields.Get("user"), TValue("admin"));
    checks.push_back(calls[i].Fields.Get("check"));
  }
  ASSERT_GE(checks.size(), 3u);
  EXPECT_EQ(checks[0], TValue(TDateTime()));
  EXPECT_EQ(checks[1], TValue(t1));
  for (size_t i = 2; i < checks.size(); ++i) EXPECT_EQ(checks[i], TValue(t2));
  // Empty answers that come back before the gap are not repeated at once.
  EXPECT_LE(checks.size(), 6u);
}

TEST_F(CliTest, PollEndsOnStopAndStillSignsOut) {
  auto& server = StartServer();
  std::atomic<bool> stop{false};
  env_.CatchStop = [&] {
    stop = true;  // as if the signal came at once
    return &stop;
  };
  const TRun r = RunPlain({"--user", "admin", "--password", "secret", "poll", "--seconds", "0"});
  EXPECT_EQ(r.Code, kExitOk) << r.Err;
  // The poll sent last runs on its own connection and may arrive after the sign-out.
  const auto calls = server.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].Function, "Login");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [&](const auto& c) {
                            return c.Function == "Logout" && c.Session == calls[0].Session;
                          }),
            1);
}

TEST_F(CliTest, UnknownCertificateIsRefusedUnlessTrustNew) {
  StartServer(/*tls=*/true);
  const TRun refused = Run({"--server", Address(), "call", "Nothing"});
  EXPECT_EQ(refused.Code, kExitFailed);
  EXPECT_THAT(refused.Err, HasSubstr(Address()));
  // What to do, and what to compare before doing it.
  EXPECT_THAT(refused.Err, HasSubstr("--trust-new"));
  EXPECT_THAT(refused.Err,
              HasSubstr(net::CertificateFingerprint(dir_ / "cert" / net::kCertFileName)));
  EXPECT_THAT(refused.Err, Not(HasSubstr("no answer")));
  EXPECT_FALSE(std::filesystem::exists(env_.PinFile));

  const TRun trusted = Run({"--server", Address(), "--trust-new", "call", "Nothing"});
  ASSERT_EQ(trusted.Code, kExitOk) << trusted.Err;
  std::ifstream pins(env_.PinFile);
  std::string server, fingerprint;
  pins >> server >> fingerprint;
  EXPECT_EQ(server, Address());
  EXPECT_EQ(fingerprint, net::CertificateFingerprint(dir_ / "cert" / net::kCertFileName));

  // Pinned now: no --trust-new needed.
  EXPECT_EQ(Run({"--server", Address(), "call", "Nothing"}).Code, kExitOk);
}

TEST_F(CliTest, ChangedCertificateIsRefusedEvenWithTrustNew) {
  StartServer(/*tls=*/true);
  std::filesystem::create_directories(env_.PinFile.parent_path());
  std::ofstream(env_.PinFile) << Address() << ' ' << std::string(64, 'a') << '\n';
  const TRun r = Run({"--server", Address(), "--trust-new", "call", "Nothing"});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_THAT(r.Err, HasSubstr("изменился"));
  EXPECT_THAT(r.Err, HasSubstr(env_.PinFile.string()));
  EXPECT_TRUE(server_->Calls().empty());
}

TEST_F(CliTest, UnreachableServerIsNamed) {
  StartServer();
  const std::string address = Address();
  server_->Stop();
  const TRun r = Run({"--plain", "--server", address, "userlist"});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_THAT(r.Err, HasSubstr("no answer from the server " + address));
}

}  // namespace
}  // namespace talvenor::cli::test
