// The audit trail through the real server program: each administrative function leaves its
// row with the right actor, kind, target and details, in its own transaction; passwords
// appear nowhere; the rights decide who reads what.

#include <functional>
#include <sstream>

#include "net/pin_store.h"
#include "server_process.h"
#include "tools/audit_commands.h"
#include "tools/cli.h"

namespace talvenor::test {
namespace {

struct TRowSeen {
  std::string Actor, Kind, Target, Details;
};

class AuditE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->SetSetting("Settings", "UseLog", "1");
    server_->CreateStore();
    server_->Start();
    // An ordinary user and an IB administrator.
    TTestClient admin(server_->Port(), pins_);
    TDataSet ds = admin.SignIn("admin", kAdminPassword).Get("users").AsDataSet();
    ASSERT_TRUE(admin.Call("ChangeTable",
                           {{"user", "admin"}, {"table", "USERS"},
                            {"data", NewRows(ds, {{{"UID", -1}, {"LOGIN", "ivanov"},
                                                   {"PASS", "pw-ivanov"}, {"ROLE_CHAT", true}},
                                                  {{"UID", -2}, {"LOGIN", "kassa"},
                                                   {"PASS", "pw-kassa"},
                                                   {"ROLE_ADMIN_BASES", true}}})}})
                    .Ok());
    admin.Call("Logout", {{"user", "admin"}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  std::unique_ptr<TTestClient> Client() {
    return std::make_unique<TTestClient>(server_->Port(), pins_);
  }

  // Every row of the last day, newest first; `error` gets a refusal's text.
  static std::vector<TRowSeen> Audit(TTestClient& c, TRecord extra = {},
                                     std::string* error = nullptr, bool* cut = nullptr) {
    TRecord fields{{"user", c.User()},
                   {"startdate", TDateTime::Now().AddDays(-1)},
                   {"enddate", TDateTime::Now().AddDays(1)}};
    for (const TField& f : extra) fields.Set(f.Name, f.Value);
    const net::TCallResult r = c.Call("GetAudit", std::move(fields));
    if (!r.Ok()) {
      if (error) *error = r.Error;
      else ADD_FAILURE() << r.Error;
      return {};
    }
    const TDataSet& ds = r.Value.AsRecord().Get("data").AsDataSet();
    if (cut) *cut = r.Value.AsRecord().Get("cut").AsBoolean();
    std::vector<TRowSeen> out;
    for (size_t i = 0; i < ds.RowCount(); ++i)
      out.push_back({ds.Cell(i, "ACTOR").AsText(), ds.Cell(i, "KIND").AsText(),
                     ds.Cell(i, "TARGET").AsText(),
                     ds.Cell(i, "DETAILS").IsNull() ? "" : ds.Cell(i, "DETAILS").AsText()});
    return out;
  }

  static std::string EventLog() {
    std::string all;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(server_->Home() / "LOG", ec))
      all += TServerProcess::Slurp(f.path());
    return all;
  }

  // A change set of new rows with the given fields.
  static TDataSet NewRows(const TDataSet& like, const std::vector<TRecord>& rows) {
    TDataSet ds;
    ds.Fields = like.Fields;
    ds.TrackChanges = true;
    for (const TRecord& r : rows) {
      TRow row(ds.Fields.size());
      for (const TField& f : r) row[static_cast<size_t>(ds.FieldIndex(f.Name))] = f.Value;
      ds.Append(row);
    }
    return ds.ChangeSet();
  }
  // The numbers the server gave to the inserts, in order.
  static std::vector<int32_t> GivenUids(const net::TCallResult& r) {
    std::vector<int32_t> out;
    if (r.Value.IsNull()) return out;
    for (const TValue& v : r.Value.AsRecord().Get("ids").AsArray())
      out.push_back(v.AsRecord().Get("uid").AsInteger());
    return out;
  }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
};

TServerProcess* AuditE2E::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> AuditE2E::pins_ = std::make_shared<net::TMemoryPinStore>();

constexpr const char* kFirstPass = "Секрет-первый-1";
constexpr const char* kSecondPass = "Секрет-второй-2";

TEST_F(AuditE2E, EachFunctionLeavesItsRowsAndNoPasswordAnywhere) {
  auto admin = Client();
  TRecord login = admin->SignIn("admin", kAdminPassword);
  const TDataSet users = login.Get("users").AsDataSet();
  const TDataSet bases = login.Get("bases").AsDataSet();
  const TDataSet folders = login.Get("gbases").AsDataSet();
  const size_t before = Audit(*admin).size();

  int32_t petrov = 0, folder = 0, payroll = 0, store = 0;
  struct TStep {
    const char* Name;
    std::function<net::TCallResult()> Run;
    std::vector<TRowSeen> Rows;  // expected, newest first; Details: a part of it
  };
  const std::vector<TStep> steps = {
      {"insert a user",
       [&] {
         auto r = admin->Call("ChangeTable",
                              {{"user", "admin"}, {"table", "USERS"},
                               {"data", NewRows(users, {{{"UID", -1}, {"LOGIN", "petrov"},
                                                         {"PASS", kFirstPass},
                                                         {"ROLE_1C", true}}})}});
         if (r.Ok()) petrov = GivenUids(r).at(0);
         return r;
       },
       {{"admin", "user.insert", "petrov", "PASS задан"}}},
      {"update the user",
       [&] {
         TDataSet ds;
         ds.Fields = users.Fields;
         TRow row(ds.Fields.size());
         row[ds.FieldIndex("UID")] = petrov;
         row[ds.FieldIndex("LOGIN")] = "petrov";
         row[ds.FieldIndex("ROLE_1C")] = true;
         ds.Rows.push_back(row);
         ds.TrackChanges = true;
         TRow now = row;
         now[ds.FieldIndex("CAPTION")] = "Пётр Петров";
         now[ds.FieldIndex("PASS")] = kSecondPass;
         ds.Update(0, now);
         return admin->Call("ChangeTable",
                            {{"user", "admin"}, {"table", "USERS"}, {"data", ds.ChangeSet()}});
       },
       {{"admin", "user.update", "petrov", "CAPTION: пусто → \"Пётр Петров\"; PASS изменён"}}},
      {"insert an IB folder",
       [&] {
         auto r = admin->Call("ChangeTable",
                              {{"user", "admin"}, {"table", "GROUPS_BASES"},
                               {"data", NewRows(folders, {{{"UID", -1}, {"PID", 0},
                                                           {"CAPTION", "Финансы"}}})}});
         if (r.Ok()) folder = GivenUids(r).at(0);
         return r;
       },
       {{"admin", "ibfolder.insert", "Финансы", "CAPTION = \"Финансы\""}}},
      {"insert two IBs",
       [&] {
         auto r = admin->Call(
             "ChangeTable",
             {{"user", "admin"}, {"table", "BASES"},
              {"data", NewRows(bases, {{{"UID", -1}, {"PID", folder}, {"CAPTION", "Зарплата"}},
                                       {{"UID", -2}, {"PID", folder}, {"CAPTION", "Склад"}}})}});
         if (r.Ok()) payroll = GivenUids(r).at(0), store = GivenUids(r).at(1);
         return r;
       },
       {{"admin", "ib.insert", "Склад", ""}, {"admin", "ib.insert", "Зарплата", ""}}},
      {"replace the user's IB list",
       [&] {
         return admin->Call(
             "SetBases", {{"user", "admin"}, {"uid", petrov},
                          {"data", TRecord{{"count", 1},
                                           {"0", TRecord{{"USER_UID", petrov}, {"BASE_UID", payroll},
                                                         {"LOGIN", "p"}, {"PASS", kFirstPass},
                                                         {"AUTOLOGIN", false}, {"PATH", ""},
                                                         {"EXEC_PARAMS", ""},
                                                         {"P1C_RUNMODE", 0}}}}}});
       },
       {{"admin", "user.bases", "petrov", "\"Зарплата\""}}},
      {"hide an IB",
       [&] {
         return admin->Call("ShowHideBases", {{"user", "admin"},
                                              {"uids", TArray{TValue(payroll)}},
                                              {"showing", false}});
       },
       {{"admin", "ib.hide", "Зарплата", "SHOWING = нет"}}},
      {"give IBs to users",
       [&] {
         return admin->Call("GroupAddBasesUsers",
                            {{"user", "admin"},
                             {"useruids", TArray{TValue(petrov)}},
                             {"basesuids", TArray{TValue(payroll), TValue(store)}}});
       },
       // Only what the user did not have yet.
       {{"admin", "ib.assign", "petrov", "добавлены ИБ: \"Склад\""}}},
      {"clear a user's caches",
       [&] { return admin->Call("ClearCache", {{"user", "admin"}, {"to", "PETROV"}}); },
       {{"admin", "cache.clear", "petrov", ""}}},
      {"read another user's history",
       [&] {
         return admin->Call("LoadHistoryMsg", {{"user", "admin"}, {"login1", "petrov"},
                                               {"login2", ""},
                                               {"startdate", TDateTime::Now().AddDays(-7)},
                                               {"enddate", TDateTime::Now()}});
       },
       {{"admin", "history.read", "petrov", "переписка petrov ↔ все собеседники"}}},
      {"read one's own history: no row",
       [&] {
         return admin->Call("LoadHistoryMsg", {{"user", "admin"}, {"login1", "petrov"},
                                               {"login2", "admin"},
                                               {"startdate", TDateTime::Now().AddDays(-7)},
                                               {"enddate", TDateTime::Now()}});
       },
       {}},
      {"delete the IB folder",
       [&] {
         return admin->Call("DeleteFolder", {{"user", "admin"},
                                             {"TableName", "groups_bases"},
                                             {"uids", TArray{TValue(folder)}}});
       },
       {{"admin", "ibfolder.delete", "Финансы", "удалены ИБ: Зарплата, Склад"}}},
      {"delete the user",
       [&] {
         TDataSet ds;
         ds.Fields = users.Fields;
         TRow row(ds.Fields.size());
         row[ds.FieldIndex("UID")] = petrov;
         row[ds.FieldIndex("LOGIN")] = "petrov";
         row[ds.FieldIndex("PID")] = 0;
         row[ds.FieldIndex("CAPTION")] = "Пётр Петров";
         row[ds.FieldIndex("ROLE_1C")] = true;
         row[ds.FieldIndex("ROLE_CHAT")] = false;
         row[ds.FieldIndex("ROLE_ADMIN_USERS")] = false;
         row[ds.FieldIndex("ROLE_ADMIN_BASES")] = false;
         row[ds.FieldIndex("SHOWING")] = true;
         ds.Rows.push_back(row);
         ds.TrackChanges = true;
         ds.Delete(0);
         return admin->Call("ChangeTable",
                            {{"user", "admin"}, {"table", "USERS"}, {"data", ds.ChangeSet()}});
       },
       {{"admin", "user.delete", "petrov", ""}}},
  };

  size_t seen = before;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    const net::TCallResult r = step.Run();
    ASSERT_TRUE(r.Ok()) << r.Error;
    const std::vector<TRowSeen> rows = Audit(*admin);
    ASSERT_EQ(rows.size(), seen + step.Rows.size());
    for (size_t i = 0; i < step.Rows.size(); ++i) {
      const TRowSeen& want = step.Rows[i];
      EXPECT_EQ(rows[i].Actor, want.Actor);
      EXPECT_EQ(rows[i].Kind, want.Kind);
      EXPECT_EQ(rows[i].Target, want.Target);
      EXPECT_NE(rows[i].Details.find(want.Details), std::string::npos) << rows[i].Details;
    }
    seen = rows.size();
  }

  // Neither password reached a row or a line of the log.
  for (const TRowSeen& row : Audit(*admin)) {
    for (const char* pass : {kFirstPass, kSecondPass, kAdminPassword}) {
      EXPECT_EQ(row.Details.find(pass), std::string::npos) << row.Details;
      EXPECT_EQ(row.Target.find(pass), std::string::npos);
    }
  }
  const std::string log = EventLog();
  for (const char* pass : {kFirstPass, kSecondPass, kAdminPassword})
    EXPECT_EQ(log.find(pass), std::string::npos) << pass;
}

TEST_F(AuditE2E, ARefusedOrRolledBackChangeLeavesNoRow) {
  auto admin = Client();
  const TDataSet users = admin->SignIn("admin", kAdminPassword).Get("users").AsDataSet();
  const size_t before = Audit(*admin).size();

  // A rename that is fine, then a delete of a row that is not there: the whole set goes.
  TDataSet ds = users;
  ds.TrackChanges = true;
  TRow renamed = ds.Rows.at(0);
  renamed[ds.FieldIndex("CAPTION")] = "Переименован";
  ds.Update(0, renamed);
  TRow ghost(ds.Fields.size());
  ghost[ds.FieldIndex("UID")] = 9999;
  ghost[ds.FieldIndex("LOGIN")] = "ghost";
  ds.Rows.push_back(ghost);
  ds.Delete(ds.RowCount() - 1);
  EXPECT_FALSE(admin->Call("ChangeTable", {{"user", "admin"}, {"table", "USERS"},
                                           {"data", ds.ChangeSet()}}).Ok());

  // A user without the right.
  auto user = Client();
  user->SignIn("ivanov", "pw-ivanov");
  EXPECT_FALSE(user->Call("ClearCache", {{"user", "ivanov"}, {"to", "admin"}}).Ok());
  EXPECT_FALSE(user->Call("LoadHistoryMsg", {{"user", "ivanov"}, {"login1", "admin"},
                                             {"login2", "kassa"},
                                             {"startdate", TDateTime::Now().AddDays(-1)},
                                             {"enddate", TDateTime::Now()}}).Ok());
  // A folder deletion that would take the caller's own account.
  EXPECT_FALSE(admin->Call("DeleteFolder", {{"user", "admin"}, {"TableName", "GROUPS_USERS"},
                                            {"uids", TArray{TValue(0)}}}).Ok());

  EXPECT_EQ(Audit(*admin).size(), before);
}

TEST_F(AuditE2E, RightsDecideWhatIsReadAndReportsNeedASession) {
  auto admin = Client();
  const TDataSet folders = admin->SignIn("admin", kAdminPassword).Get("gbases").AsDataSet();
  // Something about people and something about IBs.
  ASSERT_TRUE(admin->Call("ClearCache", {{"user", "admin"}, {"to", "ivanov"}}).Ok());
  ASSERT_TRUE(admin->Call("ChangeTable",
                          {{"user", "admin"}, {"table", "GROUPS_BASES"},
                           {"data", NewRows(folders, {{{"UID", -1}, {"PID", 0},
                                                       {"CAPTION", "Для кассы"}}})}})
                  .Ok());

  auto kassa = Client();
  kassa->SignIn("kassa", "pw-kassa");
  const std::vector<TRowSeen> rows = Audit(*kassa);
  ASSERT_FALSE(rows.empty());
  for (const TRowSeen& r : rows) EXPECT_EQ(r.Kind.rfind("ib", 0), 0u) << r.Kind;
  // Filters narrow further, and a kind group takes every kind that begins with it.
  EXPECT_EQ(Audit(*kassa, {{"kind", "cache.clear"}}).size(), 0u);
  EXPECT_EQ(Audit(*admin, {{"kind", "cache.clear"}, {"target", "IVANOV"}}).size(), 1u);
  EXPECT_GE(Audit(*admin, {{"kind", "ibfolder."}, {"actor", "admin"}}).size(), 1u);
  bool cut = true;
  Audit(*admin, {}, nullptr, &cut);
  EXPECT_FALSE(cut);

  auto user = Client();
  user->SignIn("ivanov", "pw-ivanov");
  std::string error;
  EXPECT_TRUE(Audit(*user, {}, &error).empty());
  EXPECT_EQ(error, "Недостаточно прав для выполнения операции");

  // No remote session between the two: the report is refused and leaves nothing.
  const size_t before = Audit(*admin).size();
  const net::TCallResult r =
      user->Call("AuditReport", {{"user", "ivanov"}, {"peer", "admin"}, {"kind", "file.del"},
                                 {"details", "/home/ivanov/x"}});
  EXPECT_EQ(r.Error, "Нет сеанса удаленной поддержки с пользователем admin");
  EXPECT_FALSE(user->Call("AuditReport", {{"user", "ivanov"}, {"peer", "admin"},
                                          {"kind", "user.delete"}}).Ok());
  EXPECT_EQ(Audit(*admin).size(), before);
}

TEST_F(AuditE2E, ThePasswordThrottleLeavesItsBlockAndItsFirstRefusal) {
  auto guesser = Client();
  for (int i = 0; i < 7; ++i)
    guesser->Call("Login", {{"user", "kassa"}, {"pass", "wrong-" + std::to_string(i)},
                            {"ver", TValue::String("1.0.0.1")}});
  auto admin = Client();
  admin->SignIn("admin", kAdminPassword);
  const std::vector<TRowSeen> blocked = Audit(*admin, {{"kind", "login.blocked"}});
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0].Target, "kassa");
  // Two attempts were refused during the block; one row tells of them.
  EXPECT_EQ(Audit(*admin, {{"kind", "login.refused"}, {"actor", "kassa"}}).size(), 1u);
  for (const TRowSeen& r : Audit(*admin, {{"kind", "login."}}))
    EXPECT_EQ(r.Details.find("wrong-"), std::string::npos) << r.Details;
}

TEST_F(AuditE2E, TheCommandLineReadsThePeriodAsCsvOrLines) {
  {
    auto admin = Client();
    admin->SignIn("admin", kAdminPassword);
    ASSERT_TRUE(admin->Call("ClearCache", {{"user", "admin"}, {"to", "kassa"}}).Ok());
    admin->Call("Logout", {{"user", "admin"}});
  }
  cli::TCliEnvironment env;
  env.PinFile = server_->Home() / "cli-pins";
  auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
    std::vector<std::string> head = {"--server", "127.0.0.1:" + std::to_string(server_->Port()),
                                     "--trust-new", "--user", "admin", "--password",
                                     kAdminPassword, "audit"};
    args.insert(args.begin(), head.begin(), head.end());
    std::ostringstream o, e;
    const int code = cli::RunCli(args, o, e, env);
    out = o.str();
    err = e.str();
    return code;
  };
  const std::string today = TDateTime::Now().DateString();
  std::string out, err;
  ASSERT_EQ(run({"--from", today, "--to", today, "--kind", "cache.clear", "--target", "kassa",
                 "--csv"}, out, err), 0) << err;
  EXPECT_EQ(out.rfind("\xEF\xBB\xBFВремя,Кто,Действие", 0), 0u) << out;
  EXPECT_NE(out.find(",admin,cache.clear,kassa,"), std::string::npos) << out;
  ASSERT_EQ(run({"--from", today, "--to", today, "--kind", "cache.clear"}, out, err), 0) << err;
  EXPECT_NE(out.find("\tadmin\tcache.clear\tkassa\t"), std::string::npos) << out;
  // A day that has passed holds nothing of today.
  ASSERT_EQ(run({"--from", "2001-01-01", "--to", "2001-01-02 23:00"}, out, err), 0) << err;
  EXPECT_EQ(out, "");
  EXPECT_EQ(run({"--from", "yesterday", "--to", today}, out, err), cli::kExitUsage);
}

TEST(AuditDates, ADayAloneRunsFromItsStartOrToItsEnd) {
  using cli::ParseAuditDate;
  EXPECT_EQ(ParseAuditDate("2026-03-01", false), TDateTime::FromParts(2026, 3, 1));
  EXPECT_EQ(ParseAuditDate("2026-03-01", true), TDateTime::FromParts(2026, 3, 1, 23, 59, 59, 999));
  EXPECT_EQ(ParseAuditDate("2026-03-01 08:30", false), TDateTime::FromParts(2026, 3, 1, 8, 30));
  EXPECT_EQ(ParseAuditDate("2026-03-01 08:30", true), TDateTime::FromParts(2026, 3, 1, 8, 30, 0, 999));
  EXPECT_EQ(ParseAuditDate("2026-03-01 08:30:15", false), TDateTime::FromParts(2026, 3, 1, 8, 30, 15));
  for (const char* bad : {"", "01.03.2026", "2026-13-01", "2026-03-01 25:00"})
    EXPECT_THROW(ParseAuditDate(bad, false), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace talvenor::test
