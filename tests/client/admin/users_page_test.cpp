// The page "Пользователи" offscreen, over an administrator's hub signed in to the real
// talvenor-server on loopback TLS: what it lists, what its steps change on the server, and
// the rules it keeps.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTreeWidget>

#include <random>
#include <thread>

#include "client/admin/fr_users.h"
#include "client/core/data_module.h"
#include "common/program_version.h"
#include "tests/server/e2e/server_process.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UsersPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qApp) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "admin_page_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-admin-" + std::to_string(std::random_device()()));
    server_.SetSetting("Settings", "AutoRegUsers", "0");
    server_.CreateStore();
    server_.Start();
    TDMOptions o;
    o.Config = {root_ / "TalvenorHost", root_ / "program", root_ / "VardoHost"};
    o.ProgramFile = root_ / "program" / "talvenor-host";
    o.ClientVersion = ProductVersion();
    o.SecretKeyFile = root_ / "secret.key";
    o.PollGap = 200ms;
    hub_ = std::make_unique<TDM>(std::move(o), nullptr, nullptr);
    hub_->Settings().Port = std::to_string(server_.Port());
    QObject::connect(hub_.get(), &TDM::errorRaised, [this](QString t) { errors_ << t; });
    QObject::connect(hub_.get(), &TDM::signedIn, [this] { signed_in_ = true; });
    hub_->SignIn("127.0.0.1", "admin", test::kAdminPassword);
    ASSERT_TRUE(WaitFor([&] { return signed_in_ || !errors_.isEmpty(); }));
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
  }
  void TearDown() override {
    checker_.reset();
    page_.reset();
    hub_.reset();
    fs::remove_all(root_);
  }

  TfrUsers& Page(TUsersPageHooks hooks = {}) {
    page_ = std::make_unique<TfrUsers>(*hub_, std::move(hooks));
    page_->resize(900, 600);
    page_->FillUsers();
    return *page_;
  }
  // Logins listed, in order.
  static QStringList Listed(const TfrUsers& p) {
    QStringList out;
    for (int i = 0; i < p.UsersLV->topLevelItemCount(); ++i)
      out << p.UsersLV->topLevelItem(i)->text(0);
    return out;
  }
  // The folder captions under the root.
  static QStringList Folders(const TfrUsers& p) {
    QStringList out;
    const QTreeWidgetItem* top = p.GroupUsersTV->topLevelItem(0);
    for (int i = 0; top && i < top->childCount(); ++i) out << top->child(i)->text(0);
    return out;
  }
  static bool Selects(TfrUsers& p, int32_t folder) {
    p.SelectFolder(folder);
    return p.SelectedFolder() == folder;
  }
  // A user row written through the hub, as the user dialog does.
  void AddUser(const std::string& login, int32_t folder, bool admin = false) {
    {
      auto lock = hub_->Tables().LockUsers();
      TDataSet& users = hub_->Tables().Table(TTableId::UsersTable);
      TRow row(users.Fields.size());
      const auto set = [&](const char* f, TValue v) {
        row[static_cast<size_t>(users.FieldIndex(f))] = std::move(v);
      };
      set("UID", NextPlaceholder(users));
      set("PID", folder);
      set("LOGIN", login);
      set("PASS", "p-" + login);
      for (const char* r : {"ROLE_1C", "ROLE_CHAT", "ROLE_ADMIN_USERS", "ROLE_ADMIN_BASES"})
        set(r, std::string(r) == "ROLE_CHAT" || admin);
      set("SHOWING", true);
      users.Append(std::move(row));
    }
    bool done = false;
    hub_->PostChanges(TTableId::UsersTable, [&](const TGivenUids&) { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done || !errors_.isEmpty(); }));
  }
  // The PID of a login as another administrator's client sees it: from the last "USERS"
  // table the server pushed to it (-1: not listed).
  int32_t StoredPid(const std::string& login) {
    if (!checker_) {
      AddUser("checker", 0, true);
      checker_ = std::make_unique<test::TTestClient>(server_.Port(),
                                                     std::make_shared<net::TMemoryPinStore>());
      checked_ = checker_->SignIn("checker", "p-checker").Get("users").AsDataSet();
    }
    for (const TValue& p : checker_->Poll())
      if (p.AsRecord().Get("table").AsText() == "USERS")
        checked_ = p.AsRecord().Get("data").AsDataSet();
    for (size_t r = 0; r < checked_.RowCount(); ++r)
      if (checked_.Cell(r, "LOGIN").AsText() == login) return checked_.Cell(r, "PID").AsInteger();
    return -1;
  }

  std::unique_ptr<test::TTestClient> checker_;
  TDataSet checked_;
  fs::path root_;
  test::TServerProcess server_;
  std::unique_ptr<TDM> hub_;
  std::unique_ptr<TfrUsers> page_;
  QStringList errors_;
  bool signed_in_ = false;
};

TEST_F(UsersPage, ListsFoldersAndUsersAndOffersOnlyWhatTheProgramHas) {
  TfrUsers& page = Page();
  ASSERT_EQ(page.GroupUsersTV->topLevelItemCount(), 1);
  EXPECT_EQ(page.GroupUsersTV->topLevelItem(0)->text(0), "Пользователи");
  EXPECT_EQ(page.SelectedFolder(), 0);
  EXPECT_EQ(Listed(page), QStringList{"admin"});
  EXPECT_EQ(page.UsersLV->headerItem()->text(4), "Последний вход");
  // Remote control and the file manager come from the program; without them they are hidden.
  EXPECT_FALSE(page.actRemoteControl->isVisible());
  EXPECT_FALSE(page.actFileManager->isVisible());

  std::vector<std::string> opened;
  TUsersPageHooks hooks;
  hooks.RemoteControl = [&](const std::string& l) { opened.push_back(l); };
  hooks.FileManager = [&](const std::string& l) { opened.push_back("f:" + l); };
  TfrUsers& with = Page(hooks);
  EXPECT_TRUE(with.actRemoteControl->isVisible());
  with.SelectUser(1);
  with.actRemoteControl->trigger();
  with.actFileManager->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{"admin", "f:admin"}));
}

TEST_F(UsersPage, FoldersAndUsersAddedMovedFoundAndDeleted) {
  TfrUsers& page = Page();
  page.AddFolder("Бухгалтерия");
  EXPECT_EQ(Folders(page), QStringList{"Бухгалтерия"});  // at once, before the answer
  // The server gave the folder its number, and the page holds it.
  ASSERT_TRUE(WaitFor([&] { return Selects(page, 2); }));
  AddUser("ivanov", 2);
  AddUser("petrov", 0);
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
  page.SelectFolder(2);
  page.RebuildUsers();
  EXPECT_EQ(Listed(page), QStringList{"ivanov"});
  EXPECT_EQ(StoredPid("ivanov"), 2);  // another administrator signs in and watches

  // A user dropped on a folder leaves the list at once and lands there on the server.
  page.SelectFolder(0);
  page.RebuildUsers();
  ASSERT_EQ(Listed(page), (QStringList{"admin", "checker", "petrov"}));
  page.SelectUser(3);
  page.MoveUser(3, 2);  // petrov
  EXPECT_EQ(Listed(page), (QStringList{"admin", "checker"}));
  ASSERT_TRUE(WaitFor([&] { return StoredPid("petrov") == 2; }));

  // The search selects the folder and the user, then says it is over.
  EXPECT_TRUE(page.FindNext("PETR"));
  EXPECT_EQ(page.SelectedFolder(), 2);
  EXPECT_EQ(page.SelectedLogin(), "petrov");
  EXPECT_FALSE(page.FindNext("PETR"));

  page.DeleteUser(2);
  ASSERT_TRUE(WaitFor([&] { return StoredPid("ivanov") == -1; }));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(UsersPage, FoldersMoveOnlyWhereTheRulesAllowAndTheOwnFolderStays) {
  TfrUsers& page = Page();
  page.AddFolder("Отдел");
  ASSERT_TRUE(WaitFor([&] { return Selects(page, 2); }));
  page.AddFolder("Группа");
  ASSERT_TRUE(WaitFor([&] { return Selects(page, 3); }));
  EXPECT_EQ(page.GroupUsersTV->currentItem()->parent()->text(0), "Отдел");
  EXPECT_FALSE(page.MoveFolder(2, 3));  // into its own subfolder
  EXPECT_FALSE(page.MoveFolder(3, 2));  // where it is already
  EXPECT_FALSE(page.MoveFolder(0, 2));  // the root
  EXPECT_TRUE(page.MoveFolder(3, 0));

  // The administrator moves himself into "Отдел": that folder cannot be deleted.
  page.SelectFolder(0);
  page.RebuildUsers();
  page.SelectUser(1);
  page.MoveUser(1, 2);
  EXPECT_FALSE(page.DeleteFolder(2));
  const auto box = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible()) return m->text();
    return QString();
  };
  EXPECT_EQ(box(), "Нельзя удалить группу, в которой содержится текущий пользователь!");
  EXPECT_TRUE(page.DeleteFolder(3));
  ASSERT_TRUE(WaitFor([&] { return Folders(page) == QStringList{"Отдел"}; }));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

}  // namespace
}  // namespace talvenor::client
