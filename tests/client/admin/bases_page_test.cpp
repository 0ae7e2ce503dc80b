// The page "Информационные базы" offscreen, over an administrator's hub signed in to the real
// talvenor-server on loopback TLS: what it lists, what its steps change on the server, its
// keys, messages to the users of an IB, and the search.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <random>
#include <thread>

#include "client/admin/find_base_dialog.h"
#include "client/admin/fr_bases.h"
#include "client/core/data_module.h"
#include "common/program_version.h"
#include "common/push_command.h"
#include "tests/client/admin/admin_hub.h"

namespace talvenor::client {
namespace {

using test_admin::TakeBox;
using test_admin::WaitFor;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BasesPage : public test_admin::AdminHub {
 protected:
  void TearDown() override {
    while (!test_admin::TakeBox().isEmpty()) {
    }
    page_.reset();
    AdminHub::TearDown();
  }

  TfrBases& Page(TBasesPageHooks hooks = {}) {
    page_ = std::make_unique<TfrBases>(*hub_, std::move(hooks));
    page_->resize(900, 600);
    page_->FillBases();
    return *page_;
  }
  static QStringList Listed(const TfrBases& p, int column = 0) {
    QStringList out;
    for (int i = 0; i < p.BasesLV->topLevelItemCount(); ++i)
      out << p.BasesLV->topLevelItem(i)->text(column);
    return out;
  }
  static QStringList UsersListed(const TfrBases& p) {
    QStringList out;
    for (int i = 0; i < p.BaseUserListLV->topLevelItemCount(); ++i)
      out << p.BaseUserListLV->topLevelItem(i)->text(0);
    return out;
  }
  static bool Selects(TfrBases& p, int32_t folder) {
    p.SelectFolder(folder);
    return p.SelectedFolder() == folder;
  }
  // Gives `user` the IBs `bases`, as the user dialog does.
  void Assign(int32_t user, std::initializer_list<int32_t> bases) {
    TRecord data{{"count", static_cast<int32_t>(bases.size())}};
    int i = 0;
    for (int32_t b : bases)
      data.Set(std::to_string(i++), TRecord{{"USER_UID", user}, {"BASE_UID", b},
                                            {"LOGIN", ""}, {"PASS", ""}, {"AUTOLOGIN", false},
                                            {"PATH", ""}, {"EXEC_PARAMS", ""}, {"P1C_RUNMODE", 0}});
    hub_->SendSetBases(user, std::move(data));
    ASSERT_TRUE(WaitFor([&] {
      auto lock = hub_->Tables().LockBases();
      size_t n = 0;
      const TDataSet& ub = hub_->Tables().Table(TTableId::UsersBasesTable);
      for (size_t r = 0; r < ub.RowCount(); ++r) n += ub.Cell(r, "USER_UID").AsInteger() == user;
      return n == bases.size();
    }));
  }
  TDataSet Stored(const char* table = "bases") { return AdminHub::Stored(table); }

  std::unique_ptr<TfrBases> page_;
};

TEST_F(BasesPage, ListsFoldersIbsAndTheUsersOfAnIbAndOffersOnlyWhatTheProgramHas) {
  TfrBases& page = Page();
  ASSERT_EQ(page.GroupBasesTV->topLevelItemCount(), 1);
  EXPECT_EQ(page.GroupBasesTV->topLevelItem(0)->text(0), "Информационные базы");
  EXPECT_TRUE(page.GroupBasesTV->topLevelItem(0)->isExpanded());
  EXPECT_EQ(page.SelectedFolder(), 0);
  EXPECT_EQ(page.BasesLV->headerItem()->text(1), "Описание");
  // The IB dialog, the group assignment and the import come from the program.
  for (QAction* a : {page.actNewBase, page.actEditBase, page.actGroupAddBases, page.actImportBases})
    EXPECT_FALSE(a->isVisible()) << a->text().toStdString();

  page.AddFolder("Филиалы");
  ASSERT_TRUE(WaitFor([&] { return page.SelectedFolder() == 2; }));  // the first folder is 2
  const int32_t trade = AddBase("Торговля", 2);
  const int32_t old = AddBase("Архив", 2, false);
  AddBase("Зарплата", 0);
  ASSERT_TRUE(WaitFor([&] { return Listed(page).size() == 2; }));
  EXPECT_EQ(Listed(page), (QStringList{"Архив", "Торговля"}));
  EXPECT_EQ(Listed(page, 1), (QStringList{"srv1c\\ib_2", "srv1c\\ib_2"}));
  // An IB hidden from users stands out.
  EXPECT_NE(page.BasesLV->topLevelItem(0)->background(0), page.BasesLV->topLevelItem(1)->background(0));

  const int32_t ivanov = AddUser("ivanov");
  Assign(ivanov, {trade, old});
  Assign(1, {trade});
  page.SelectBase(trade);
  EXPECT_FALSE(page.BaseUserListLV->isVisibleTo(&page));
  page.actShowUsers->trigger();
  EXPECT_TRUE(page.BaseUserListLV->isVisibleTo(&page));
  EXPECT_EQ(UsersListed(page), (QStringList{"admin", "ivanov"}));
  page.SelectBase(old);
  EXPECT_EQ(UsersListed(page), QStringList{"ivanov"});

  std::vector<std::pair<int32_t, int32_t>> edited;
  std::vector<std::pair<std::string, int32_t>> imported;
  TBasesPageHooks hooks;
  hooks.EditBase = [&](QWidget*, int32_t uid, int32_t folder) {
    edited.emplace_back(uid, folder);
    return false;
  };
  hooks.ImportBases = [&](const std::string& caption, int32_t folder) {
    imported.emplace_back(caption, folder);
  };
  TfrBases& with = Page(hooks);
  EXPECT_TRUE(with.actNewBase->isVisible());
  with.SelectFolder(2);
  with.actNewBase->trigger();
  with.SelectBase(old);
  with.actEditBase->trigger();
  with.actImportBases->trigger();
  EXPECT_EQ(edited, (std::vector<std::pair<int32_t, int32_t>>{{-1, 2}, {old, 2}}));
  EXPECT_EQ(imported, (std::vector<std::pair<std::string, int32_t>>{{"Филиалы", 2}}));
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(BasesPage, FoldersAndIbsMovedRenamedShownHiddenAndDeletedOnTheServer) {
  TfrBases& page = Page();
  page.AddFolder("Отдел");
  ASSERT_TRUE(WaitFor([&] { return page.SelectedFolder() == 2; }));
  page.AddFolder("Группа");  // inside "Отдел", selected
  ASSERT_TRUE(WaitFor([&] { return page.SelectedFolder() == 3; }));
  EXPECT_EQ(page.GroupBasesTV->currentItem()->parent()->text(0), "Отдел");
  EXPECT_TRUE(page.GroupBasesTV->currentItem()->parent()->isExpanded());
  EXPECT_FALSE(page.MoveFolder(2, 3));  // into its own subfolder
  EXPECT_FALSE(page.MoveFolder(3, 2));  // where it is already
  EXPECT_FALSE(page.MoveFolder(0, 2));  // the root
  EXPECT_FALSE(page.GroupBasesTV->topLevelItem(0)->flags() & Qt::ItemIsEditable);

  const int32_t deep = AddBase("Склад", 3);
  const int32_t top = AddBase("Касса", 2);
  page.RenameFolder(3, "Склады");
  ASSERT_TRUE(WaitFor([&] {
    const TDataSet s = Stored("gbases");
    const auto r = StoredRow(s, 3);
    return r && (*r)[static_cast<size_t>(s.FieldIndex("CAPTION"))].AsText() == "Склады";
  }));

  // An IB dropped on a folder leaves the list at once and lands there on the server.
  page.SelectFolder(2);
  ASSERT_TRUE(WaitFor([&] { return Listed(page) == QStringList{"Касса"}; }));
  page.SelectBase(top);
  page.MoveBase(top, 0);
  EXPECT_TRUE(Listed(page).isEmpty());
  ASSERT_TRUE(WaitFor([&] {
    const TDataSet s = Stored();
    const auto r = StoredRow(s, top);
    return r && (*r)[static_cast<size_t>(s.FieldIndex("PID"))].AsInteger() == 0;
  }));

  // Hiding a folder hides every IB below it, and only those.
  EXPECT_TRUE(page.MoveFolder(3, 0));
  ASSERT_TRUE(WaitFor([&] { return Selects(page, 2); }));
  page.MoveBase(top, 2);
  page.SelectFolder(0);
  page.ShowHideFolder(false);
  const auto showing = [&](int32_t uid) {
    const TDataSet s = Stored();
    const auto r = StoredRow(s, uid);
    return r && (*r)[static_cast<size_t>(s.FieldIndex("SHOWING"))].AsBoolean();
  };
  ASSERT_TRUE(WaitFor([&] { return !showing(deep) && !showing(top); }));
  // The page's next steps start from its tables: once the reload has brought the change.
  const auto shown_here = [&](int32_t uid) {
    auto lock = hub_->Tables().LockBases();
    const auto row = hub_->Tables().Locate(TTableId::BasesTable, "UID", uid);
    return row && hub_->Tables().Table(TTableId::BasesTable).Cell(*row, "SHOWING").AsBoolean();
  };
  ASSERT_TRUE(WaitFor([&] { return !shown_here(deep); }));
  page.SelectFolder(3);
  page.ShowHideFolder(true);
  ASSERT_TRUE(WaitFor([&] { return showing(deep); }));
  EXPECT_FALSE(showing(top));
  ASSERT_TRUE(WaitFor([&] { return shown_here(deep); }));

  page.SelectFolder(3);
  ASSERT_TRUE(WaitFor([&] { return Listed(page) == QStringList{"Склад"}; }));
  page.DeleteBase(deep);
  EXPECT_TRUE(Listed(page).isEmpty());
  ASSERT_TRUE(WaitFor([&] { return !StoredRow(Stored(), deep); }))
      << errors_.join("; ").toStdString();
  page.DeleteFolder(2);
  ASSERT_TRUE(WaitFor([&] { return !StoredRow(Stored("gbases"), 2); }))
      << errors_.join("; ").toStdString();
  EXPECT_TRUE(StoredRow(Stored("gbases"), 3).has_value());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(BasesPage, KeysOfTheTreeAndTheList) {
  int edits = 0;
  TBasesPageHooks hooks;
  hooks.EditBase = [&](QWidget*, int32_t, int32_t) { return ++edits, false; };
  TfrBases& page = Page(hooks);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  page.AddFolder("Отдел");
  ASSERT_TRUE(WaitFor([&] { return page.SelectedFolder() == 2; }));
  const int32_t base = AddBase("Касса", 2);
  ASSERT_TRUE(WaitFor([&] { return Listed(page).size() == 1; }));

  page.GroupBasesTV->setFocus();
  QTest::keyClick(page.GroupBasesTV, Qt::Key_Delete);
  EXPECT_EQ(TakeBox(), "Удалить выбранную группу?");
  page.GroupBasesTV->setFocus();
  QTest::keyClick(page.GroupBasesTV, Qt::Key_F2);
  const auto* editor = page.GroupBasesTV->viewport()->findChild<QLineEdit*>();
  EXPECT_TRUE(editor && editor->isVisible());
  page.SelectFolder(0);
  page.GroupBasesTV->setFocus();
  QTest::keyClick(page.GroupBasesTV, Qt::Key_Delete);  // the root stays
  EXPECT_EQ(TakeBox(), "");

  page.SelectFolder(2);
  page.SelectBase(base);
  page.BasesLV->setFocus();
  QTest::keyClick(page.BasesLV, Qt::Key_Return);
  EXPECT_EQ(edits, 1);
  page.BasesLV->setFocus();
  QTest::keyClick(page.BasesLV, Qt::Key_Delete);
  EXPECT_EQ(TakeBox(), "Удалить выбранную информационную базу?");
}

TEST_F(BasesPage, AMessageReachesTheUsersOfTheIbAndTheActiveOnesWhenAsked) {
  TfrBases& page = Page();
  const int32_t trade = AddBase("Торговля", 0);
  const int32_t empty = AddBase("Пустая", 0);
  const int32_t ivanov = AddUser("ivanov");
  const int32_t petrov = AddUser("petrov");
  Assign(ivanov, {trade});
  Assign(petrov, {trade});
  Assign(1, {trade});
  test::TTestClient user(server_.Port(), std::make_shared<net::TMemoryPinStore>());
  user.SignIn("ivanov", "p-ivanov");
  ASSERT_TRUE(WaitFor([&] { return hub_->UserStatus("ivanov") != 0; }));
  ASSERT_TRUE(WaitFor([&] { return Listed(page).size() == 2; }));

  page.SelectBase(empty);
  EXPECT_EQ(page.MessageUsers("Привет", false), "Сообщение не отправлено никому");
  page.SelectBase(trade);
  EXPECT_EQ(page.MessageUsers("Перезагрузка в 18:00", true), "Сообщение отправлено 1 пользователям");
  const TValue push = user.WaitPush(TPushCommand::Chat);
  ASSERT_FALSE(push.IsNull());
  EXPECT_EQ(push.AsRecord().Get("text").AsText(), "Перезагрузка в 18:00");
  EXPECT_EQ(page.MessageUsers("Всем", false), "Сообщение отправлено 2 пользователям");
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();
}

TEST_F(BasesPage, TheSearchOpensTheFolderOfEachFindAndSaysWhenItIsOver) {
  TfrBases& page = Page();
  page.AddFolder("Отдел");
  ASSERT_TRUE(WaitFor([&] { return page.SelectedFolder() == 2; }));
  const int32_t a = AddBase("Бухгалтерия", 0);
  const int32_t b = AddBase("Бухгалтерия филиала", 2);
  page.FindBaseDlg->show();
  EXPECT_TRUE(page.FindBaseDlg->rbDown->isChecked());
  AddBase("Бухгалтерия новая", 0);  // after the window opened: not in its copy

  page.FindBaseDlg->edtText->setText("БУХ");
  page.FindBaseDlg->btnFind->click();
  EXPECT_EQ(page.SelectedFolder(), 0);
  EXPECT_EQ(page.SelectedBase(), a);
  EXPECT_TRUE(page.FindNext("бух", true));
  EXPECT_EQ(page.SelectedFolder(), 2);
  EXPECT_EQ(page.SelectedBase(), b);
  EXPECT_FALSE(page.FindNext("бух", true));
  EXPECT_EQ(TakeBox(), "Поиск закончен!");
  EXPECT_FALSE(page.FindNext("  ", true));
  EXPECT_EQ(TakeBox(), "Введите данные пользователя для поиска");

  // Open again: the copy is taken anew.
  page.FindBaseDlg->reject();
  page.FindBaseDlg->show();
  EXPECT_TRUE(page.FindNext("новая", true));
  page.FindBaseDlg->reject();
}

}  // namespace
}  // namespace talvenor::client
