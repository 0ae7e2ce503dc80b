// The hub in-process against the real talvenor-server on loopback TLS, under a Qt event loop
// without a display: sign-in by role, pushes into tables and signals, a lost server, and an
// update through the sign-in.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <QCoreApplication>

#include <fstream>
#include <random>
#include <thread>

#include "client/core/data_module.h"
#include "common/program_signature.h"
#include "common/program_version.h"
#include "platform/process.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::kAdminPassword;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TFakeIdle : public platform::IIdleTime {
 public:
  std::optional<std::chrono::milliseconds> IdleTime() override { return Idle; }
  std::chrono::milliseconds Idle{0};
};

// What a hub said, by signal.
struct THubLog {
  explicit THubLog(TDM& hub) {
    QObject::connect(&hub, &TDM::signedIn, [this] { ++SignedIn; });
    QObject::connect(&hub, &TDM::sessionEnded, [this] { ++Ended; });
    QObject::connect(&hub, &TDM::signInFinished, [this] { ++Answered; });
    QObject::connect(&hub, &TDM::errorRaised, [this](QString t) { Errors << t; });
    QObject::connect(&hub, &TDM::informationRaised, [this](QString t) { Infos << t; });
    QObject::connect(&hub, &TDM::restartRequested, [this](QString t) { Restarts << t; });
    QObject::connect(&hub, &TDM::quitRequested, [this] { ++Quits; });
    QObject::connect(&hub, &TDM::bases1CChanged, [this] { ++Bases1C; });
    QObject::connect(&hub, &TDM::usersChanged, [this] { ++Users; });
    QObject::connect(&hub, &TDM::basesChanged, [this] { ++Bases; });
    QObject::connect(&hub, &TDM::usersBasesChanged, [this] { ++UsersBases; });
    QObject::connect(&hub, &TDM::userStatusChanged,
                     [this](QString l, int s) { Presence << l + "=" + QString::number(s); });
    QObject::connect(&hub, &TDM::conversationLine,
                     [this](QString tab, QString from, QString text, QDateTime, int type) {
                       Lines << QString("%1|%2|%3|%4").arg(tab, from, text).arg(type);
                     });
    QObject::connect(&hub, &TDM::historyReceived,
                     [this](QString l1, QString, std::shared_ptr<const TDataSet> d) {
                       History << l1 + ":" + QString::number(d->RowCount());
                     });
    QObject::connect(&hub, &TDM::userListReceived,
                     [this](QStringList users, QStringList, bool) { UserList = users; });
  }
  int SignedIn = 0, Ended = 0, Answered = 0, Quits = 0;
  int Bases1C = 0, Users = 0, Bases = 0, UsersBases = 0;
  QStringList Errors, Infos, Restarts, Presence, Lines, History, UserList;
};

class HubE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "client_core_hub_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-hub-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "program");
    server_.SetSetting("Settings", "AutoRegUsers", "0");
    server_.CreateStore();
    server_.Start();
  }
  void TearDown() override {
    hubs_.clear();
    if (standin_ > 0) {
      ::kill(standin_, SIGKILL);
      ::waitpid(standin_, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  TDMOptions Options(const std::string& name) {
    TDMOptions o;
    o.Config = {root_ / name / "TalvenorHost", root_ / "program", root_ / name / "VardoHost"};
    o.AutostartFolder = root_ / name / "autostart";
    o.ProgramFile = root_ / "program" / "talvenor-host";
    o.ClientVersion = ProductVersion();
    o.SecretKeyFile = root_ / "secret.key";
    o.PingInterval = 500ms;
    o.ReconnectInterval = 300ms;
    o.PollGap = 200ms;
    return o;
  }

  TDM& Hub(const std::string& name, TDMOptions o, platform::IIdleTime* idle = nullptr) {
    auto hub = std::make_unique<TDM>(std::move(o), idle, nullptr);
    hub->Settings().Port = std::to_string(server_.Port());
    logs_[hub.get()] = std::make_unique<THubLog>(*hub);
    hubs_.push_back(std::move(hub));
    (void)name;
    return *hubs_.back();
  }
  TDM& Hub(const std::string& name) { return Hub(name, Options(name)); }
  THubLog& Log(TDM& hub) { return *logs_.at(&hub); }

  // Signs in and waits for the whole session (both sign-ins, the poll running).
  void SignIn(TDM& hub, const std::string& login, const std::string& pass) {
    const int before = Log(hub).SignedIn;
    hub.SignIn("127.0.0.1", login, pass);
    ASSERT_TRUE(WaitFor([&] { return Log(hub).SignedIn > before || !Log(hub).Errors.isEmpty(); }))
        << "no answer to the sign-in of " << login;
    ASSERT_TRUE(Log(hub).Errors.isEmpty()) << Log(hub).Errors.join("; ").toStdString();
  }

  // A new user written by the administrator's hub, as the user administration does.
  static void AddUser(TDM& admin, int32_t uid, const std::string& login, const std::string& pass,
                      std::initializer_list<TRole> roles) {
    {
      auto lock = admin.Tables().LockUsers();
      TDataSet& users = admin.Tables().Table(TTableId::UsersTable);
      TRow row(users.Fields.size());
      auto set = [&](const char* f, TValue v) {
        row[static_cast<size_t>(users.FieldIndex(f))] = std::move(v);
      };
      set("UID", uid);
      set("PID", 0);
      set("LOGIN", login);
      set("PASS", pass);
      set("SHOWING", true);
      for (TRole r : {r1C, rChat, rAdminUsers, rAdminBases})
        set(RoleColumn(r), std::find(roles.begin(), roles.end(), r) != roles.end());
      users.Append(std::move(row));
    }
    admin.PostChanges(TTableId::UsersTable);
  }

  // Waits until the server knows the login (its user list, asked without signing in).
  bool ServerKnows(const std::string& login) {
    test::TTestClient c(server_.Port(), std::make_shared<net::TMemoryPinStore>());
    return WaitFor([&] {
      const net::TCallResult r = c.Call("UserList");
      return r.Ok() &&
             r.Value.AsRecord().Get("users").AsText().find(login + "\r\n") != std::string::npos;
    });
  }

  static TRow RowFor(const TDataSet& d,
                     std::initializer_list<std::pair<const char*, TValue>> cells) {
    TRow row(d.Fields.size());
    for (const auto& [f, v] : cells) row[static_cast<size_t>(d.FieldIndex(f))] = v;
    return row;
  }

  static bool HasRow(const TClientTables& t, TTableId id, const char* column, const TValue& v) {
    auto lock = t.LockFor(id);
    return t.Locate(id, column, v).has_value();
  }

  fs::path root_;
  test::TServerProcess server_;
  std::vector<std::unique_ptr<TDM>> hubs_;
  std::map<TDM*, std::unique_ptr<THubLog>> logs_;
  pid_t standin_ = -1;
};

TEST_F(HubE2E, SignInForEachRole) {
  TDM& admin = Hub("admin");
  THubLog& alog = Log(admin);
  admin.FetchUserList("127.0.0.1");
  ASSERT_TRUE(WaitFor([&] { return !alog.UserList.isEmpty(); }));
  EXPECT_EQ(alog.UserList, QStringList{"admin"});

  SignIn(admin, "admin", kAdminPassword);
  EXPECT_EQ(admin.Login(), "admin");
  EXPECT_EQ(admin.UID(), 1);
  EXPECT_FALSE(admin.SID().empty());
  EXPECT_EQ(admin.Roles(), (TRoles{r1C, rChat, rAdminUsers, rAdminBases}));
  EXPECT_TRUE(admin.ShowConfigButtons());
  EXPECT_EQ(admin.Status(), usOnline);
  for (TTableId t : kAllTables) EXPECT_TRUE(admin.Tables().IsOpen(t)) << PushName(t);

  AddUser(admin, 10, "ivanov", "p-ivanov", {r1C, rChat});
  AddUser(admin, 11, "buh", "p-buh", {r1C});
  AddUser(admin, 12, "basadm", "p-basadm", {rAdminBases});
  ASSERT_TRUE(ServerKnows("basadm"));

  struct {
    const char* login;
    TRoles roles;
    std::vector<TTableId> tables;
  } cases[] = {
      {"ivanov",
       {r1C, rChat},
       {TTableId::UsersTable, TTableId::GUsersTable, TTableId::Bases1CTable}},
      {"buh", {r1C}, {TTableId::Bases1CTable}},
      {"basadm",
       {rAdminBases},
       {TTableId::UsersTable, TTableId::GUsersTable, TTableId::BasesTable, TTableId::GBasesTable,
        TTableId::UsersBasesTable}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    TDM& hub = Hub(c.login);
    SignIn(hub, c.login, std::string("p-") + c.login);
    EXPECT_EQ(hub.Roles(), c.roles);
    for (TTableId t : kAllTables)
      EXPECT_EQ(hub.Tables().IsOpen(t),
                std::find(c.tables.begin(), c.tables.end(), t) != c.tables.end())
          << PushName(t);
    hub.Logout(true);
    ASSERT_TRUE(WaitFor([&] { return Log(hub).Ended == 1; }));
    EXPECT_FALSE(hub.LoggedIn());
    EXPECT_EQ(hub.UID(), -1);
  }

  TDM& other = Hub("other");
  struct {
    const char* login;
    const char* pass;
    std::string error;
  } refused[] = {
      {"admin", "admin-pass-1", "Неверный пароль для пользователя \"admin\"."},
      {"nobody", "x", "Пользователь \"nobody\" не найден."},
      {"", "x", "Введите имя пользователя!"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    THubLog& log = Log(other);
    log.Errors.clear();
    other.SignIn("127.0.0.1", c.login, c.pass);
    ASSERT_TRUE(WaitFor([&] { return !log.Errors.isEmpty(); }));
    EXPECT_EQ(log.Errors, QStringList{QString::fromStdString(c.error)});
    EXPECT_FALSE(other.LoggedIn());
    EXPECT_FALSE(other.Reconnecting());
  }
  EXPECT_EQ(Log(other).Ended, 0);
  EXPECT_EQ(Log(other).SignedIn, 0);
}

TEST_F(HubE2E, SecondSignInElsewhereEndsThisOne) {
  TDM& first = Hub("first");
  SignIn(first, "admin", kAdminPassword);
  TDM& second = Hub("second");
  SignIn(second, "admin", kAdminPassword);
  THubLog& log = Log(first);
  ASSERT_TRUE(WaitFor([&] { return !log.Restarts.isEmpty(); }));
  EXPECT_EQ(log.Restarts, QStringList{"Пользователь вышел"});
  EXPECT_EQ(log.Ended, 1);
  EXPECT_TRUE(log.Errors.isEmpty());
  EXPECT_FALSE(first.LoggedIn());
  EXPECT_FALSE(first.Reconnecting());  // it must not take the session back
  EXPECT_EQ(second.Login(), "admin");
}

TEST_F(HubE2E, PushesReachTheirTablesAndSignals) {
  TDM& admin = Hub("admin");
  THubLog& alog = Log(admin);
  SignIn(admin, "admin", kAdminPassword);
  AddUser(admin, 10, "ivanov", "p-ivanov", {r1C, rChat});
  ASSERT_TRUE(ServerKnows("ivanov"));

  TFakeIdle idle;
  TDMOptions o = Options("ivanov");
  o.IdleInterval = 50ms;
  TDM& user = Hub("ivanov", o, &idle);
  THubLog& ulog = Log(user);
  bool cleared = false;
  user.SetClearCacheHook([&] { cleared = true; });
  user.Settings().TimeIddleChatStatusWalked = 1;
  SignIn(user, "ivanov", "p-ivanov");

  // Presence: each is told about the other.
  ASSERT_TRUE(WaitFor([&] { return admin.UserStatus("ivanov") == usOnline; }));
  ASSERT_TRUE(WaitFor([&] { return user.UserStatus("admin") == usOnline; }));
  EXPECT_TRUE(alog.Presence.contains("ivanov=1"));

  // Idle for longer than the threshold: away; input again: online.
  idle.Idle = 61s;
  ASSERT_TRUE(WaitFor([&] { return admin.UserStatus("ivanov") == usWalked; }));
  EXPECT_EQ(user.Status(), usWalked);
  idle.Idle = 100ms;
  ASSERT_TRUE(WaitFor([&] { return admin.UserStatus("ivanov") == usOnline; }));
  user.ChangeStatus(usBusy);
  ASSERT_TRUE(WaitFor([&] { return admin.UserStatus("ivanov") == usBusy; }));
  EXPECT_TRUE(alog.Presence.contains("ivanov=3"));

  // A new IB, given to the user: the user's own IB table and the administrator's tables.
  {
    auto lock = admin.Tables().LockBases();
    TDataSet& bases = admin.Tables().Table(TTableId::BasesTable);
    bases.Append(RowFor(
        bases, {{"UID", 5}, {"PID", 0}, {"CAPTION", "Торговля"}, {"TYPE", 6}, {"SHOWING", true}}));
  }
  admin.PostChanges(TTableId::BasesTable);
  ASSERT_TRUE(
      WaitFor([&] { return HasRow(admin.Tables(), TTableId::BasesTable, "CAPTION", "Торговля"); }));
  EXPECT_GE(alog.Bases, 1);
  const int user_bases = ulog.Bases1C;
  TRecord one{{"USER_UID", 10},    {"BASE_UID", 5},      {"LOGIN", "Продавец"},
              {"PASS", ""},        {"AUTOLOGIN", false}, {"PATH", "Работа\\"},
              {"EXEC_PARAMS", ""}, {"P1C_RUNMODE", 1}};
  admin.SendSetBases(10, TRecord{{"count", 1}, {"0", one}});
  ASSERT_TRUE(
      WaitFor([&] { return HasRow(user.Tables(), TTableId::Bases1CTable, "BASE_UID", 5); }));
  EXPECT_GT(ulog.Bases1C, user_bases);
  ASSERT_TRUE(
      WaitFor([&] { return HasRow(admin.Tables(), TTableId::UsersBasesTable, "BASE_UID", 5); }));
  EXPECT_GE(alog.UsersBases, 1);

  // An edit of the users table reaches the chat user's copy.
  {
    auto lock = admin.Tables().LockUsers();
    TDataSet& users = admin.Tables().Table(TTableId::UsersTable);
    users.SetCell(*admin.Tables().Locate(TTableId::UsersTable, "LOGIN", "ivanov"), "CAPTION",
                  "Иванов И. И.");
  }
  const int user_users = ulog.Users;
  admin.PostChanges(TTableId::UsersTable);
  ASSERT_TRUE(WaitFor(
      [&] { return HasRow(user.Tables(), TTableId::UsersTable, "CAPTION", "Иванов И. И."); }));
  EXPECT_GT(ulog.Users, user_users);

  // Chat both ways of the wire, and the history of it.
  admin.SendText("ivanov", "Добрый день [b]!![/b]");
  EXPECT_TRUE(alog.Lines.contains("ivanov|admin|Добрый день [b]!![/b]|0"));
  ASSERT_TRUE(WaitFor([&] { return !ulog.Lines.isEmpty(); }));
  EXPECT_EQ(ulog.Lines, QStringList{"admin|admin|Добрый день [b]!![/b]|1"});
  // A message the server refuses (not UTF-8): the own line, the error, the own line again.
  const std::string broken = "битый \xff";
  alog.Lines.clear();
  admin.SendText("ivanov", broken);
  ASSERT_TRUE(WaitFor([&] { return alog.Lines.size() == 3; }));
  const QString shown = QString::fromStdString(broken);
  EXPECT_EQ(alog.Lines[0], "ivanov|admin|" + shown + "|0");
  EXPECT_TRUE(alog.Lines[1].startsWith("ivanov|ОШИБКА!|")) << alog.Lines[1].toStdString();
  EXPECT_TRUE(alog.Lines[1].endsWith("\r\nСообщение не доставлено!|2"));
  EXPECT_EQ(alog.Lines[2], "ivanov|admin|" + shown + "|2");
  EXPECT_TRUE(admin.LoggedIn());  // the session stays

  user.LoadMsg("admin", "ivanov", NoDateRangeMark(), TDateTime::Now().AddDays(1));
  ASSERT_TRUE(WaitFor([&] { return !ulog.History.isEmpty(); }));
  EXPECT_EQ(ulog.History, QStringList{"admin:1"});

  // The administrator clears the user's 1C caches.
  admin.ClearCache("ivanov");
  ASSERT_TRUE(WaitFor([&] { return cleared; }));
  ASSERT_TRUE(WaitFor([&] { return !alog.Infos.isEmpty(); }));
  EXPECT_EQ(alog.Infos, QStringList{"Кэш пользователя \"ivanov\" очищен!"});

  // Folders: hide the IBs of a folder tree, then delete the tree.
  {
    auto lock = admin.Tables().LockBases();
    TDataSet& folders = admin.Tables().Table(TTableId::GBasesTable);
    folders.Append(RowFor(folders, {{"UID", 20}, {"PID", 0}, {"CAPTION", "Филиалы"}}));
    folders.Append(RowFor(folders, {{"UID", 21}, {"PID", 20}, {"CAPTION", "Север"}}));
  }
  admin.PostChanges(TTableId::GBasesTable);
  {
    auto lock = admin.Tables().LockBases();
    TDataSet& bases = admin.Tables().Table(TTableId::BasesTable);
    bases.SetCell(*admin.Tables().Locate(TTableId::BasesTable, "UID", 5), "PID", 21);
  }
  admin.PostChanges(TTableId::BasesTable);
  ASSERT_TRUE(WaitFor([&] { return HasRow(admin.Tables(), TTableId::GBasesTable, "UID", 21); }));
  admin.ShowHideBasesGroup(20, false);
  ASSERT_TRUE(
      WaitFor([&] { return !HasRow(user.Tables(), TTableId::Bases1CTable, "BASE_UID", 5); }));
  admin.DeleteFolder("GROUPS_BASES", 20);
  ASSERT_TRUE(WaitFor([&] { return !HasRow(admin.Tables(), TTableId::GBasesTable, "UID", 21); }));
  EXPECT_FALSE(HasRow(admin.Tables(), TTableId::GBasesTable, "UID", 20));
  EXPECT_TRUE(alog.Errors.isEmpty()) << alog.Errors.join("; ").toStdString();
  EXPECT_TRUE(ulog.Errors.isEmpty()) << ulog.Errors.join("; ").toStdString();
}

TEST_F(HubE2E, LosingTheServerEndsOnceAndSignsInAgain) {
  // The server comes back on the port it had.
  server_.SetSetting("Server", "Port", std::to_string(server_.Port()));
  TDM& hub = Hub("admin");
  THubLog& log = Log(hub);
  SignIn(hub, "admin", kAdminPassword);

  EXPECT_EQ(server_.Stop(), 0);
  ASSERT_TRUE(WaitFor([&] { return log.Ended == 1; }));
  EXPECT_FALSE(hub.LoggedIn());
  EXPECT_TRUE(hub.Reconnecting());
  // At most the one error; the session ended once whichever channel noticed first.
  ASSERT_TRUE(WaitFor([&] { return !log.Errors.isEmpty(); }, 5s) || log.Errors.isEmpty());
  EXPECT_LE(log.Errors.size(), 1);
  if (!log.Errors.isEmpty()) {
    EXPECT_EQ(log.Errors[0], "Ошибка ответа сервера, сервер не найден!");
  }
  const int errors = static_cast<int>(log.Errors.size());

  server_.Start();
  ASSERT_TRUE(WaitFor([&] { return log.SignedIn == 2; }, 60s));
  EXPECT_EQ(log.Ended, 1);
  EXPECT_EQ(log.Errors.size(), errors);  // the attempts while it was away stay silent
  EXPECT_FALSE(hub.Reconnecting());
  EXPECT_EQ(hub.Login(), "admin");
  EXPECT_TRUE(hub.Tables().IsOpen(TTableId::UsersTable));

  // The new session works: a push reaches it.
  TDM& other = Hub("other");
  SignIn(other, "admin", kAdminPassword);  // replaces the session: push 4
  ASSERT_TRUE(WaitFor([&] { return !log.Restarts.isEmpty(); }));
}

TEST_F(HubE2E, UpdateOfferedAtSignInIsInstalledAndStarted) {
  const TSigningKey key = MakeSigningKey();
  const std::string probe =
      Slurp(fs::path(TALVENOR_BINARY_DIR) / "tests" / "client" / "core" / "update_probe");
  ASSERT_FALSE(probe.empty());
  const std::string old_bytes = probe + SignatureTrailer(probe, key);
  const std::string newer = probe + std::string("\0v2", 3);
  const std::string new_bytes = newer + SignatureTrailer(newer, key);
  {
    std::ofstream(root_ / "program" / "talvenor-host", std::ios::binary) << old_bytes;
    std::ofstream(server_.Home() / "talvenor-host", std::ios::binary) << new_bytes;
  }
  fs::permissions(root_ / "program" / "talvenor-host", fs::perms::owner_all);

  standin_ = platform::StartProgram({"sleep", "60"}, "/dev/null");
  TDMOptions o = Options("admin");
  o.ClientVersion = "0.9.0.0";
  o.UpdatePid = standin_;
  TDM& hub = Hub("admin", o);
  THubLog& log = Log(hub);
  hub.SignIn("127.0.0.1", "admin", kAdminPassword);
  ASSERT_TRUE(WaitFor([&] { return log.Quits == 1 || !log.Errors.isEmpty(); }));
  ASSERT_TRUE(log.Errors.isEmpty()) << log.Errors.join("; ").toStdString();
  EXPECT_EQ(log.Infos, QStringList{QString::fromStdString(
                           "Найдена новая версия программы!\r\nТекущая версия: 0.9.0.0\r\n"
                           "На сервере: " +
                           std::string(ProductVersion()) + "\r\nПрограмма будет обновлена")});
  EXPECT_EQ(log.SignedIn, 0);
  EXPECT_FALSE(hub.LoggedIn());

  // The program ends; the script puts the new one in its place and starts it.
  ::kill(standin_, SIGTERM);
  ::waitpid(standin_, nullptr, 0);
  standin_ = -1;
  ASSERT_TRUE(WaitFor([&] { return !Slurp(root_ / "program" / "probe.ran").empty(); }, 30s))
      << Slurp(root_ / "admin" / "TalvenorHost" / "Update.log");
  EXPECT_EQ(Slurp(root_ / "program" / "probe.ran"), "ran\n");
  EXPECT_EQ(Slurp(root_ / "program" / "talvenor-host"), new_bytes);
}

TEST_F(HubE2E, APackagedProgramSignsInAndIsToldOfTheNewerVersionOnce) {
  // The server holds a newer client; this one may not replace its own file.
  const std::string probe =
      Slurp(fs::path(TALVENOR_BINARY_DIR) / "tests" / "client" / "core" / "update_probe");
  std::ofstream(server_.Home() / "talvenor-host", std::ios::binary) << probe;
  std::ofstream(root_ / "program" / "talvenor-host", std::ios::binary) << "the packaged program";
  fs::permissions(root_ / "program" / "talvenor-host",
                  fs::perms::owner_read | fs::perms::owner_exec);
  TDMOptions o = Options("admin");
  o.ClientVersion = "0.9.0.0";
  for (int start = 0; start < 2; ++start) {
    auto hub = std::make_unique<TDM>(o, nullptr, nullptr);
    hub->Settings().Port = std::to_string(server_.Port());
    THubLog log(*hub);
    hub->SignIn("127.0.0.1", "admin", kAdminPassword);
    ASSERT_TRUE(WaitFor([&] { return log.SignedIn == 1 || !log.Errors.isEmpty(); }));
    ASSERT_TRUE(log.Errors.isEmpty()) << log.Errors.join("; ").toStdString();
    EXPECT_EQ(log.Quits, 0);
    // Told at the first start only; the file is never downloaded.
    ASSERT_EQ(log.Infos.size(), start == 0 ? 1 : 0) << start;
    if (start == 0) EXPECT_TRUE(log.Infos[0].contains(QString::fromStdString(ProductVersion())));
    EXPECT_EQ(Slurp(root_ / "program" / "talvenor-host"), "the packaged program");
    hub->Logout(true);
    ASSERT_TRUE(WaitFor([&] { return !hub->LoggedIn(); }));
  }
}

TEST_F(HubE2E, HelpIsFetchedAndOpened) {
  TDM& hub = Hub("admin");
  std::vector<fs::path> opened;
  hub.SetOpenDocumentHook([&](const fs::path& p) {
    opened.push_back(p);
    return true;
  });
  THubLog& log = Log(hub);
  SignIn(hub, "admin", kAdminPassword);
  hub.ExecuteHelp();
  ASSERT_TRUE(WaitFor([&] { return !log.Errors.isEmpty(); }));
  EXPECT_EQ(log.Errors, QStringList{"На сервере не найден файл справки!"});
  EXPECT_TRUE(opened.empty());

  const std::string chm("ITSF\0\3help", 10);
  std::ofstream(server_.Home() / "Talvenor Control.chm", std::ios::binary) << chm;
  hub.ExecuteHelp();
  ASSERT_TRUE(WaitFor([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<fs::path>{root_ / "admin" / "TalvenorHost" / "TalvenorHelp.chm"});
  EXPECT_EQ(Slurp(opened[0]), chm);
  EXPECT_EQ(log.Errors.size(), 1);

  // HTML help is kept as HTML, so that the desktop opens it in the browser.
  std::ofstream(server_.Home() / "Talvenor Control.html") << "<!DOCTYPE html>";
  hub.ExecuteHelp();
  ASSERT_TRUE(WaitFor([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[1], root_ / "admin" / "TalvenorHost" / "TalvenorHelp.html");
  EXPECT_EQ(Slurp(opened[1]), "<!DOCTYPE html>");
}

TEST_F(HubE2E, AutomaticSignInOnlyWhenEverythingIsRemembered) {
  struct {
    const char* name;
    bool auto_login;
    bool start_waiting;
    const char* user;
    const char* server;
    bool starts;
  } cases[] = {
      {"all remembered", true, false, "admin", "127.0.0.1", true},
      {"after a restart", true, true, "admin", "127.0.0.1", false},
      {"switched off", false, false, "admin", "127.0.0.1", false},
      {"no user", true, false, "", "127.0.0.1", false},
      {"no server", true, false, "admin", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDM& hub = Hub(c.name);
    hub.Settings().AutoLogin = c.auto_login;
    hub.Settings().UserName = c.user;
    hub.Settings().Server = c.server;
    hub.Settings().Password = kAdminPassword;
    EXPECT_EQ(hub.StartAutoSignIn(c.start_waiting), c.starts);
    EXPECT_EQ(hub.LoggedIn(), c.starts);
    if (c.starts) {
      ASSERT_TRUE(WaitFor([&] { return Log(hub).SignedIn == 1; }));
      hub.Logout(true);
      ASSERT_TRUE(WaitFor([&] { return Log(hub).Ended == 1; }));
    }
  }
}

}  // namespace
}  // namespace talvenor::client

namespace talvenor::client {
namespace {

// A folder and a user in it added with placeholders: the answers bring the server's numbers
// into every table and into the user's edits not sent yet, and the user's IBs go once its
// number is known. Deleted later, the user's own hub is told at once and its session ends.
TEST_F(HubE2E, NewRowsTakeTheServersNumbersAndADeletedUsersSessionEnds) {
  TDM& admin = Hub("admin");
  THubLog& alog = Log(admin);
  SignIn(admin, "admin", kAdminPassword);

  int32_t folder = 0, user = 0;
  {
    auto lock = admin.Tables().LockUsers();
    TDataSet& folders = admin.Tables().Table(TTableId::GUsersTable);
    folder = NextPlaceholder(folders);
    folders.Append(RowFor(folders, {{"UID", folder}, {"PID", 0}, {"CAPTION", "Филиал"}}));
    TDataSet& users = admin.Tables().Table(TTableId::UsersTable);
    user = NextPlaceholder(users);
    users.Append(RowFor(users, {{"UID", user},
                                {"PID", folder},
                                {"LOGIN", "petrov"},
                                {"PASS", "p-petrov"},
                                {"ROLE_1C", true},
                                {"ROLE_CHAT", true},
                                {"ROLE_ADMIN_USERS", false},
                                {"ROLE_ADMIN_BASES", false},
                                {"SHOWING", true}}));
  }
  EXPECT_EQ(folder, -1);
  EXPECT_EQ(user, -1);
  TGivenUids folder_ids, user_ids;
  bool bases_sent = false;
  admin.PostChanges(TTableId::GUsersTable, [&](const TGivenUids& ids) {
    folder_ids = ids;
    admin.PostChanges(TTableId::UsersTable, [&](const TGivenUids& ids2) {
      user_ids = ids2;
      // No IB exists yet: an empty list still goes only now that the number is known.
      admin.SendSetBases(ids2.at(user), TRecord{{"count", 0}});
      bases_sent = true;
    });
  });
  ASSERT_TRUE(WaitFor([&] { return bases_sent || !alog.Errors.isEmpty(); }));
  ASSERT_TRUE(alog.Errors.isEmpty()) << alog.Errors.join("; ").toStdString();
  EXPECT_EQ(folder_ids, (TGivenUids{{-1, 2}}));
  EXPECT_EQ(user_ids, (TGivenUids{{-1, 2}}));
  {
    auto lock = admin.Tables().LockUsers();
    const TDataSet& users = admin.Tables().Table(TTableId::UsersTable);
    const auto row = admin.Tables().Locate(TTableId::UsersTable, "LOGIN", "petrov");
    ASSERT_TRUE(row);
    EXPECT_EQ(users.Cell(*row, "UID"), TValue(2));
    EXPECT_EQ(users.Cell(*row, "PID"), TValue(2));
    EXPECT_TRUE(HasRow(admin.Tables(), TTableId::GUsersTable, "UID", 2));
  }
  ASSERT_TRUE(ServerKnows("petrov"));

  TDM& petrov = Hub("petrov");
  THubLog& plog = Log(petrov);
  SignIn(petrov, "petrov", "p-petrov");
  {
    // The administrator's row is older than the sign-in's last entry: it still names the row.
    auto lock = admin.Tables().LockUsers();
    TDataSet& users = admin.Tables().Table(TTableId::UsersTable);
    users.Delete(*admin.Tables().Locate(TTableId::UsersTable, "LOGIN", "petrov"));
  }
  admin.PostChanges(TTableId::UsersTable);
  const bool ended = WaitFor([&] { return plog.Ended > 0; }, 10s);
  EXPECT_TRUE(ended) << "admin: " << alog.Errors.join("; ").toStdString()
                     << " petrov: " << plog.Errors.join("; ").toStdString();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(plog.Errors.contains("Учетная запись удалена администратором."));
  EXPECT_FALSE(petrov.LoggedIn());
  EXPECT_TRUE(alog.Errors.isEmpty()) << alog.Errors.join("; ").toStdString();
}

}  // namespace
}  // namespace talvenor::client
