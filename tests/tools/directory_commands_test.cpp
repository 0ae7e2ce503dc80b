// talvenor-cli's import-ad against the real server and a throwaway slapd: what a dry run
// prints, what a real run stores under the server's numbers, a second run that changes
// nothing (as a timer's would), and the failures that leave everything as it was.

#include "tools/directory_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "tests/fixtures/slapd_directory.h"
#include "tests/server/e2e/server_process.h"
#include "tools/cli.h"
#include "tools/json_value.h"

namespace talvenor::cli::test {
namespace {

using talvenor::test::kAdminPassword;
using talvenor::test::TServerProcess;
using talvenor::test::TSlapd;
using talvenor::test::TTestClient;

const std::string kSales = std::string("ou=Продажи,") + TSlapd::kBase;

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
  TRecord Json() const { return ValueFromJson(Out).AsRecord(); }
};

std::set<std::string> Logins(const TValue& list) {
  std::set<std::string> out;
  for (const TValue& v : list.AsArray()) out.insert(v.AsRecord().Get("login").AsText());
  return out;
}

class ImportAdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { slapd_ = std::make_unique<TSlapd>(); }
  static void TearDownTestSuite() { slapd_.reset(); }

  void SetUp() override {
    server_.CreateStore();
    server_.Start();
    home_ = std::filesystem::temp_directory_path() / ("talvenor-import-ad-" + std::to_string(std::random_device()()));
    env_.PinFile = home_ / "talvenor" / "pins";
    env_.ReadLdapPassword = [this](const std::string&) { return ldap_password_; };
    TTestClient admin(server_.Port(), pins_);
    const TRecord login = admin.SignIn("admin", kAdminPassword);
    Insert(admin, login, "gusers", "GROUPS_USERS", {{"UID", 4}, {"PID", 0}, {"CAPTION", "Из каталога"}});
    Insert(admin, login, "users", "USERS",
           {{"UID", 7}, {"PID", 0}, {"LOGIN", "ASMIRNOV"}, {"PASS", "sm-pass"}, {"ROLE_1C", true}});
    EXPECT_TRUE(admin.Call("Logout", {{"user", "admin"}}).Ok());
  }

  void TearDown() override { std::filesystem::remove_all(home_); }

  static void Insert(TTestClient& admin, const TRecord& login, const char* data_set, const char* table,
                     const TRecord& cells) {
    TDataSet ds = login.Get(data_set).AsDataSet();
    ds.Rows.clear();
    ds.TrackChanges = true;
    TRow row(ds.Fields.size());
    for (const TField& f : cells) row[static_cast<size_t>(ds.FieldIndex(f.Name))] = f.Value;
    ds.Append(std::move(row));
    const net::TCallResult r =
        admin.Call("ChangeTable", {{"user", "admin"}, {"table", table}, {"data", ds.ChangeSet()}});
    ASSERT_TRUE(r.Ok()) << r.Error;
  }

  TRun Run(std::vector<std::string> args) {
    std::vector<std::string> head = {"--server", "127.0.0.1:" + std::to_string(server_.Port()),
                                     "--trust-new", "--user", "admin", "--password", kAdminPassword,
                                     "import-ad"};
    args.insert(args.begin(), head.begin(), head.end());
    std::ostringstream out, err;
    TRun r;
    r.Code = RunCli(args, out, err, env_);
    r.Out = out.str();
    r.Err = err.str();
    return r;
  }

  TDataSet Users() {
    TTestClient c(server_.Port(), pins_);
    const TRecord login = c.SignIn("admin", kAdminPassword);
    EXPECT_TRUE(c.Call("Logout", {{"user", "admin"}}).Ok());
    return login.Get("users").AsDataSet();
  }

  static std::unique_ptr<TSlapd> slapd_;
  TServerProcess server_;
  std::shared_ptr<net::TMemoryPinStore> pins_ = std::make_shared<net::TMemoryPinStore>();
  std::filesystem::path home_;
  TCliEnvironment env_;
  std::optional<std::string> ldap_password_ = std::string(TSlapd::kReaderPassword);
};
std::unique_ptr<TSlapd> ImportAdTest::slapd_;

TEST_F(ImportAdTest, DryRunPrintsTheChangesARunStoresThemAndASecondRunChangesNothing) {
  const std::vector<std::string> args = {"--uri", slapd_->Uri(), "--base", kSales, "--bind-dn",
                                         TSlapd::kReader, "--folder", "4", "--login-from",
                                         "sAMAccountName", "--page-size", "2"};
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  TRun r = Run(dry);
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  TRecord json = r.Json();
  EXPECT_TRUE(json.Get("dryRun").AsBoolean());
  EXPECT_EQ(json.Get("base").AsText(), kSales);
  EXPECT_EQ(json.Get("loginFrom").AsText(), "sAMAccountName");
  // The sub-container's people too; the group and the computer are no people.
  const std::set<std::string> added = {"iivanov", "alee", "ffedorov", "ppetrov", "asidorova"};
  EXPECT_EQ(Logins(json.Get("added")), added);
  EXPECT_EQ(Logins(json.Get("updated")), std::set<std::string>{"asmirnov"});
  EXPECT_TRUE(json.Get("skipped").AsArray().empty());
  for (const TValue& a : json.Get("added").AsArray()) EXPECT_TRUE(a.AsRecord().Get("uid").IsNull());
  const size_t before = Users().RowCount();
  EXPECT_EQ(before, 2u);  // admin and ASMIRNOV

  r = Run(args);
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  json = r.Json();
  EXPECT_EQ(Logins(json.Get("added")), added);
  std::set<int32_t> uids;
  for (const TValue& a : json.Get("added").AsArray()) uids.insert(a.AsRecord().Get("uid").AsInteger());
  EXPECT_EQ(uids.size(), added.size());
  EXPECT_GT(*uids.begin(), 0);
  const TDataSet users = Users();
  EXPECT_EQ(users.RowCount(), before + added.size());
  for (size_t i = 0; i < users.RowCount(); ++i) {
    const std::string login = users.Cell(i, "LOGIN").AsText();
    if (added.count(login) || login == "ASMIRNOV") {
      EXPECT_EQ(users.Cell(i, "PID").AsInteger(), 4) << login;
    }
    if (login == "ppetrov") {
      EXPECT_EQ(users.Cell(i, "EMAIL").AsText(), "ppetrov@corp.test");
    }
  }
  TTestClient smirnov(server_.Port(), pins_);
  smirnov.SignIn("ASMIRNOV", "sm-pass");  // fails the test when the password changed

  r = Run(args);
  ASSERT_EQ(r.Code, kExitOk) << r.Err;
  json = r.Json();
  EXPECT_TRUE(json.Get("added").AsArray().empty());
  EXPECT_TRUE(json.Get("updated").AsArray().empty());
  EXPECT_EQ(json.Get("unchanged").AsArray().size(), added.size() + 1);
}

TEST_F(ImportAdTest, FailuresChangeNothing) {
  TSlapd down(0);
  const std::string down_uri = down.Uri();
  down.Stop();
  const struct {
    std::string Uri;
    std::optional<std::string> Password;
    std::string Folder;
    int Code;
    const char* Says;
  } cases[] = {
      {slapd_->Uri(), std::string("wrong"), "4", kExitFailed, "Каталог не принял имя или пароль"},
      {slapd_->Uri(), std::nullopt, "4", kExitUsage, "--bind-dn needs a password"},
      {down_uri, std::string(TSlapd::kReaderPassword), "4", kExitFailed, "недоступен"},
      {slapd_->Uri(), std::string(TSlapd::kReaderPassword), "99", kExitFailed,
       "there is no user folder with the UID 99"},
      {slapd_->Uri(), std::string(TSlapd::kReaderPassword), "x", kExitUsage, "--folder"},
  };
  for (const auto& c : cases) {
    ldap_password_ = c.Password;
    const TRun r = Run({"--uri", c.Uri, "--bind-dn", TSlapd::kReader, "--folder", c.Folder});
    EXPECT_EQ(r.Code, c.Code) << c.Says << ": " << r.Err;
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  }
  EXPECT_EQ(Users().RowCount(), 2u);
}

}  // namespace
}  // namespace talvenor::cli::test
