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
#include "tests/client/admin/admin_hub.h"

namespace talvenor::client {
namespace {

using test_admin::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UsersPage : public test_admin::AdminHub {
 protected:
  void TearDown() override {
    checker_.reset();
    page_.reset();
    AdminHub::TearDown();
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
  std::unique_ptr<TfrUsers> page_;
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
