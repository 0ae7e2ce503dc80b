// The administration dialogs offscreen, over an administrator's hub signed in to the real
// talvenor-server: what each refuses, what it writes and what the server then holds, the
// user's IBs sent under the number the server gave the new user, and the pages offering
// the dialogs once the program hands them in.

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <fstream>

#include "client/admin/add_user_base_dialog.h"
#include "client/admin/admin_dialogs.h"
#include "client/admin/base_edit_dialog.h"
#include "client/admin/fr_bases.h"
#include "client/admin/fr_users.h"
#include "client/admin/group_add_dialog.h"
#include "client/admin/import_bases_dialog.h"
#include "client/admin/user_edit_dialog.h"
#include "tests/client/admin/admin_hub.h"

namespace talvenor::client {
namespace {

using test_admin::OpenBox;
using test_admin::TakeBox;
using test_admin::WaitFor;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

QTreeWidgetItem* ItemByText(QTreeWidget* tree, const QString& text) {
  for (QTreeWidgetItemIterator it(tree); *it; ++it)
    if ((*it)->text(0) == text) return *it;
  return nullptr;
}

// Answers the question box on screen.
bool Answer(bool yes) {
  QMessageBox* box = OpenBox();
  if (!box) return false;
  box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
  return true;
}

class Dialogs : public test_admin::AdminHub {
 protected:
  void TearDown() override {
    while (!TakeBox().isEmpty()) {
    }
    AdminHub::TearDown();
  }
  // A cell of the row `uid` of `stored` (a null value when the row is missing).
  static TValue CellOf(const TDataSet& stored, int32_t uid, const char* column) {
    const std::optional<TRow> row = StoredRow(stored, uid);
    return row ? (*row)[static_cast<size_t>(stored.FieldIndex(column))] : TValue();
  }
  // The user's assignments as the server holds them: base -> path.
  std::map<int32_t, std::string> StoredAssignments(int32_t user) {
    std::map<int32_t, std::string> out;
    const TDataSet ub = Stored("usersbases");
    for (size_t r = 0; r < ub.RowCount(); ++r)
      if (ub.Cell(r, "USER_UID").AsInteger() == user)
        out[ub.Cell(r, "BASE_UID").AsInteger()] = ub.Cell(r, "PATH").AsText();
    return out;
  }
};

TEST_F(Dialogs, IbDialogRefusesWhatCannotBeSavedHoldsSisterBoxesEqualAndStoresTheServersNumber) {
  // Two installed 8.3 versions for the version list.
  for (const char* v : {"8.3.22.1709", "8.3.24.1467"}) WriteFile(root_ / "opt83" / v / "1cv8", "");
  hub_->Settings().Exe83 = (root_ / "opt83").string();

  TfrmBaseEdit dlg(*hub_);
  bool listed = false;
  QObject::connect(&dlg, &TfrmBaseEdit::versionsListed, [&] { listed = true; });
  dlg.LoadData();
  dlg.show();
  EXPECT_EQ(dlg.edtCaption->text(), "Информационная база");
  EXPECT_EQ(dlg.cbType->currentText(), "1С:Предприятие 8.3");
  EXPECT_EQ(dlg.TypePanel->currentIndex(), TfrmBaseEdit::k83);
  EXPECT_EQ(dlg.PlaceGroups[TfrmBaseEdit::kOn83]->checkedId(), bpFile);
  EXPECT_TRUE(dlg.SHOWING->isChecked());
  ASSERT_TRUE(WaitFor([&] { return listed; }));
  EXPECT_EQ(dlg.P1C_83_VERSION->count(), 2);
  EXPECT_GE(dlg.P1C_83_VERSION->findText("8.3.22.1709"), 0);

  // Refusals: the dialog stays, the box in question has the focus, nothing is written.
  const struct {
    const char* Caption;
    int Type;
    const char* Error;
    QWidget* Focus;
  } refusals[] = {{"", bt1C83, "Наименование не задано!", dlg.edtCaption},
                  {"Инструкция", btApplication, "Не задан файл для запуска!", dlg.COMMANDLINE}};
  for (const auto& r : refusals) {
    dlg.edtCaption->setText(QString::fromUtf8(r.Caption));
    dlg.cbType->setCurrentIndex(r.Type);
    dlg.Pages->setCurrentIndex(2);
    dlg.accept();
    EXPECT_EQ(TakeBox(), QString::fromUtf8(r.Error));
    EXPECT_FALSE(dlg.isHidden());
    EXPECT_EQ(dlg.Pages->currentWidget(), dlg.MainPage);
    EXPECT_EQ(dlg.focusWidget(), r.Focus) << r.Error;
  }
  EXPECT_EQ(Count(TTableId::BasesTable, "CAPTION", "Инструкция"), 0u);

  // A server typed on the 8.3 page is the server of 8.0 too, with its option chosen; a web
  // address picks the web option of 8.2 and 8.3.
  dlg.cbType->setCurrentIndex(bt1C83);
  QTest::keyClicks(dlg.ServerBoxes[TfrmBaseEdit::kOn83], "srv1c");
  dlg.cbType->setCurrentIndex(bt1C80);
  EXPECT_EQ(dlg.TypePanel->currentIndex(), TfrmBaseEdit::k8081);
  EXPECT_EQ(dlg.ServerBoxes[TfrmBaseEdit::kOn8081]->text(), "srv1c");
  EXPECT_EQ(dlg.PlaceGroups[TfrmBaseEdit::kOn8081]->checkedId(), bpServer);
  QTest::keyClicks(dlg.FileBoxes[TfrmBaseEdit::kFile77], "/srv/old");
  for (int on : {TfrmBaseEdit::kOn8081, TfrmBaseEdit::kOn82, TfrmBaseEdit::kOn83})
    EXPECT_EQ(dlg.PlaceGroups[on]->checkedId(), bpFile);
  dlg.cbType->setCurrentIndex(bt1C82);
  QTest::keyClicks(dlg.WebBoxes[0], "https://1c.example/trade");
  EXPECT_EQ(dlg.WebBoxes[1]->text(), "https://1c.example/trade");
  EXPECT_EQ(dlg.PlaceGroups[TfrmBaseEdit::kOn83]->checkedId(), bpWeb);
  dlg.P1C_82_VERSION->setCurrentText("8.2.19.130");
  dlg.edtCaption->setText("Торговля");
  // A start time without a date locks from no particular moment.
  dlg.teTimeLocked->setTime(QTime(18, 30));
  dlg.accept();
  EXPECT_EQ(TakeBox(), "");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_TRUE(WaitFor([&] { return dlg.UID > 0; }));
  const int32_t uid = dlg.UID;
  const TDataSet stored = Stored("bases");
  EXPECT_EQ(CellOf(stored, uid, "P1C_82_TYPE").AsInteger(), bpWeb);
  EXPECT_EQ(CellOf(stored, uid, "P1C_8_WEB").AsText(), "https://1c.example/trade");
  EXPECT_EQ(CellOf(stored, uid, "P1C_8_SERVER").AsText(), "srv1c");
  EXPECT_EQ(CellOf(stored, uid, "P1C_82_VERSION").AsText(), "8.2.19.130");
  EXPECT_TRUE(CellOf(stored, uid, "P1C_83_VERSION").IsNull());
  EXPECT_TRUE(CellOf(stored, uid, "LOCKED_DATE").IsNull());

  // Locked from in 15 minutes: saved, and the dialog opens on the lock page next time.
  TfrmBaseEdit edit(*hub_);
  edit.UID = uid;
  edit.LoadData();
  EXPECT_EQ(edit.P1C_82_VERSION->currentText(), "8.2.19.130");
  EXPECT_EQ(edit.Pages->currentWidget(), edit.MainPage);
  edit.Locked->setChecked(true);
  edit.btnLock15->click();
  const QDateTime soon = QDateTime::currentDateTime().addSecs(15 * 60);
  EXPECT_LE(std::abs(QDateTime(edit.deDateLocked->date(), edit.teTimeLocked->time()).secsTo(soon)), 60);
  EXPECT_EQ(edit.teTimeLocked->time().second(), 0);
  edit.accept();
  ASSERT_TRUE(WaitFor([&] {
    auto lock = hub_->Tables().LockBases();
    const auto row = hub_->Tables().Locate(TTableId::BasesTable, "UID", uid);
    return row && hub_->Tables().Table(TTableId::BasesTable).Cell(*row, "LOCKED").AsBoolean();
  }));
  const TDataSet locked = Stored("bases");
  EXPECT_TRUE(CellOf(locked, uid, "LOCKED").AsBoolean());
  EXPECT_FALSE(CellOf(locked, uid, "LOCKED_DATE").IsNull());
  TfrmBaseEdit again(*hub_);
  again.UID = uid;
  again.LoadData();
  EXPECT_EQ(again.Pages->currentWidget(), again.LockPage);
}

TEST_F(Dialogs, UserDialogChecksTheLoginAndPasswordsAndSendsTheIbsUnderTheNewNumber) {
  const int32_t accounting = AddBase("Бухгалтерия 3.0", 0);
  const int32_t salary = AddBase("Зарплата", 0);
  TfrmUserEdit dlg(*hub_);
  dlg.LoadData();
  dlg.show();
  EXPECT_TRUE(dlg.ROLE_1C->isChecked() && dlg.ROLE_CHAT->isChecked() && dlg.SHOWING->isChecked());
  EXPECT_FALSE(dlg.ROLE_ADMIN_USERS->isChecked());
  ASSERT_EQ(dlg.SetBasesTV->topLevelItemCount(), 1);
  EXPECT_EQ(dlg.SetBasesTV->topLevelItem(0)->text(0), "Информационные базы");

  const struct {
    const char* Login;
    const char* Pass1;
    const char* Pass2;
    const char* Error;
  } refusals[] = {{"ADMIN", "", "", "Логин \"ADMIN\" уже используется!"},
                  {"pe/trov", "", "", "Логин содержит не разрешенные символы!"},
                  {"petrov", "one", "two", "Введенные пароли не совпадают!"}};
  for (const auto& r : refusals) {
    dlg.edtLogin->setText(QString::fromUtf8(r.Login));
    dlg.edtPass1->setText(r.Pass1);
    dlg.edtPass2->setText(r.Pass2);
    dlg.accept();
    EXPECT_EQ(TakeBox(), QString::fromUtf8(r.Error));
    EXPECT_FALSE(dlg.isHidden());
  }
  dlg.edtPass1->setText("Secret-1");
  dlg.edtPass2->setText("Secret-1");

  // One IB in a folder "Бухгалтерия", one under the root; three picked at once with one
  // login get equal parameters.
  ASSERT_NE(dlg.AddFolder("Бухгалтерия"), nullptr);
  TfrmAddUserBase& picker = *dlg.AddUserBase;
  picker.PrepareChoice();
  EXPECT_EQ(picker.Pages->currentWidget(), picker.BasesPage);
  picker.BasesLV->clearSelection();
  EXPECT_FALSE(picker.Choose());
  EXPECT_EQ(TakeBox(), "Не выбрана информационная база!");
  ItemByText(picker.BasesLV, "Бухгалтерия 3.0")->setSelected(true);
  picker.edLogin->setText("Бухгалтер");
  ASSERT_TRUE(picker.Choose());
  dlg.AddBases(picker.Picked());
  dlg.SetBasesTV->setCurrentItem(dlg.SetBasesTV->topLevelItem(0));
  picker.PrepareChoice();
  ItemByText(picker.BasesLV, "Зарплата")->setSelected(true);
  dlg.AddBases(picker.Picked());
  std::map<int32_t, std::string> paths;
  for (const TUserBase1C& b : dlg.Assignments()) {
    paths[b.BASE_UID] = b.Path;
    EXPECT_EQ(b.Login, "Бухгалтер");
  }
  EXPECT_EQ(paths, (std::map<int32_t, std::string>{{accounting, "Бухгалтерия\\"}, {salary, ""}}));
  // Folders go first; nothing moves into an IB, into itself or below itself, nor the root
  // anywhere; an IB moved into a folder takes its path; the root is never deleted.
  QTreeWidgetItem* root = dlg.SetBasesTV->topLevelItem(0);
  QTreeWidgetItem* folder = root->child(0);
  QTreeWidgetItem* salary_item = ItemByText(dlg.SetBasesTV, "Зарплата");
  EXPECT_EQ(folder->text(0), "Бухгалтерия");
  EXPECT_FALSE(dlg.MoveNode(folder, salary_item));
  EXPECT_FALSE(dlg.MoveNode(folder, folder));
  EXPECT_FALSE(dlg.MoveNode(root, folder));
  ASSERT_TRUE(dlg.MoveNode(salary_item, folder));
  EXPECT_EQ(dlg.GetPath(salary_item), "Бухгалтерия\\");
  ASSERT_TRUE(dlg.MoveNode(salary_item, root));
  EXPECT_EQ(dlg.GetPath(salary_item), "");
  dlg.SetBasesTV->clearSelection();
  root->setSelected(true);
  dlg.DeleteSelected();
  EXPECT_EQ(dlg.Assignments().size(), 2u);
  // Launch parameters: login and password only for 1C, thick or thin only for 8.2 and 8.3.
  TUserBase1C one_c;
  one_c.BaseType = bt1C83;
  one_c.P1C_RUNMODE = rmThin;
  picker.PrepareParams(one_c);
  EXPECT_TRUE(picker.edLogin->isEnabled());
  EXPECT_TRUE(picker.rgRunMode8283->isVisibleTo(&picker));
  EXPECT_FALSE(picker.BasesPage->isEnabled());
  TUserBase1C document;
  document.BaseType = btApplication;
  picker.PrepareParams(document);
  EXPECT_FALSE(picker.edLogin->isEnabled());
  EXPECT_FALSE(picker.rgRunMode8283->isVisibleTo(&picker));
  picker.reject();
  EXPECT_TRUE(picker.BasesPage->isEnabled());

  dlg.accept();
  EXPECT_EQ(TakeBox(), "");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_TRUE(WaitFor([&] { return dlg.UID > 0; }));
  const int32_t petrov = dlg.UID;
  ASSERT_TRUE(WaitFor([&] { return Count(TTableId::UsersBasesTable, "USER_UID", petrov) == 2; }));
  EXPECT_EQ(StoredAssignments(petrov), paths);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("; ").toStdString();

  // OK without a change keeps the stored password and the IBs.
  TfrmUserEdit edit(*hub_);
  edit.UID = petrov;
  edit.LoadData();
  EXPECT_EQ(edit.edtLogin->text(), "petrov");
  EXPECT_TRUE(edit.edtPass1->text().isEmpty());
  EXPECT_EQ(edit.Assignments().size(), 2u);
  edit.accept();
  EXPECT_EQ(TakeBox(), "");
  test::TTestClient petrov_client(server_.Port(), std::make_shared<net::TMemoryPinStore>());
  EXPECT_NO_THROW(petrov_client.SignIn("petrov", "Secret-1"));
  EXPECT_EQ(StoredAssignments(petrov), paths);

  // A new user without a password is asked about; "No" writes nothing.
  TfrmUserEdit bare(*hub_);
  bare.LoadData();
  bare.show();
  bare.edtLogin->setText("sidorov");
  bare.accept();
  ASSERT_TRUE(WaitFor([] { return OpenBox() != nullptr; }));
  EXPECT_TRUE(OpenBox()->text().startsWith("Пароль не задан."));
  ASSERT_TRUE(Answer(false));
  QApplication::processEvents();
  EXPECT_FALSE(bare.isHidden());
  EXPECT_EQ(Count(TTableId::UsersTable, "LOGIN", "sidorov"), 0u);
  bare.accept();
  ASSERT_TRUE(WaitFor([] { return OpenBox() != nullptr; }));
  ASSERT_TRUE(Answer(true));
  ASSERT_TRUE(WaitFor([&] { return bare.UID > 0; }));
  EXPECT_EQ(bare.result(), QDialog::Accepted);
}

TEST_F(Dialogs, GroupAssignmentSendsTheTickedIbsToTheTickedUsersAndThePagesOfferTheDialogs) {
  const int32_t store = Insert(TTableId::GUsersTable, {{"PID", 0}, {"CAPTION", "Склад"}});
  const int32_t ivanov = AddUser("ivanov", store);
  const int32_t petrov = AddUser("petrov", store);
  const int32_t trade = AddBase("Торговля", 0);
  const int32_t salary = AddBase("Зарплата", 0);

  TfrmGroupAddBasesUsers dlg(*hub_);
  dlg.show();
  EXPECT_EQ(dlg.tvBases->topLevelItem(0)->text(0), "Информационные базы");
  EXPECT_EQ(dlg.tvUsers->topLevelItem(0)->text(0), "Пользователи");
  // The root alone ticks every IB; folders and the root are never sent.
  dlg.tvBases->topLevelItem(0)->setCheckState(0, Qt::Checked);
  std::vector<int32_t> bases = dlg.CheckedBases();
  std::sort(bases.begin(), bases.end());
  EXPECT_EQ(bases, (std::vector<int32_t>{trade, salary}));
  EXPECT_FALSE(dlg.AddChecked());
  EXPECT_EQ(TakeBox(), "Не выбраны пользователи для группового добавления");
  // A user folder ticked in part sends just its ticked user.
  QTreeWidgetItem* ivanov_item = ItemByText(dlg.tvUsers, "ivanov");
  ASSERT_NE(ivanov_item, nullptr);
  ivanov_item->setCheckState(0, Qt::Checked);
  EXPECT_EQ(ivanov_item->parent()->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(dlg.CheckedUsers(), std::vector<int32_t>{ivanov});
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_TRUE(WaitFor([&] { return Count(TTableId::UsersBasesTable, "USER_UID", ivanov) == 2; }));
  EXPECT_EQ(Count(TTableId::UsersBasesTable, "USER_UID", petrov), 0u);

  // Handed in by the program, the dialogs' actions show on both pages.
  TBasesPageHooks base_hooks;
  SetBaseDialogs(base_hooks, *hub_);
  TfrBases bases_page(*hub_, base_hooks);
  for (QAction* a : {bases_page.actNewBase, bases_page.actEditBase, bases_page.actGroupAddBases,
                     bases_page.actImportBases})
    EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
  TUsersPageHooks user_hooks;
  SetUserDialogs(user_hooks, *hub_);
  TfrUsers users_page(*hub_, user_hooks);
  for (QAction* a : {users_page.actNewUser, users_page.actEditUser, users_page.actGroupAddBases,
                     users_page.actImportUsers})
    EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
}

TEST_F(Dialogs, ImportListsTheStarterListTicksTheNewIbsAndAddsThemToTheFolder) {
  Insert(TTableId::BasesTable, {{"PID", 0}, {"CAPTION", "Старая"}, {"TYPE", 6},
                                {"P1C_FILE_DB", "/SRV/Bases/Trade"}, {"SHOWING", true}});
  const int32_t branch = Insert(TTableId::GBasesTable, {{"PID", 0}, {"CAPTION", "Филиалы"}});
  launcher::TMachine machine;
  machine.Root = root_ / "machine";
  machine.Home = root_ / "home";
  machine.WinePrefix = root_ / "wine";
  WriteFile(machine.Home / ".1C/1cestart/ibases.v8i",
            "[Торговля]\nConnect=File=\"/srv/bases/trade\";\n"
            "[Бухгалтерия]\nConnect=Srvr=\"srv1\";Ref=\"acc\";\n"
            "[Последняя]\n");

  TfrmImportBases dlg(*hub_, "Филиалы", branch);
  dlg.Machine = machine;
  dlg.show();
  EXPECT_EQ(dlg.lblGroupAdd->text(), "Филиалы");
  EXPECT_TRUE(dlg.lblGroupAdd->font().bold());
  EXPECT_EQ(dlg.cbPlatform->currentText(), "1C:Предприятие 8.3");
  EXPECT_EQ(dlg.Tree->rowCount(), 0);
  QString said = "none";
  QObject::connect(&dlg, &TfrmImportBases::refreshed, [&](const QString& m) { said = m; });
  dlg.Refresh();
  ASSERT_TRUE(WaitFor([&] { return said != "none"; }));
  EXPECT_EQ(said, "");
  ASSERT_EQ(dlg.Tree->rowCount(), 2);
  std::map<QString, Qt::CheckState> ticked;
  for (int r = 0; r < 2; ++r) ticked[dlg.Tree->item(r, 0)->text()] = dlg.Tree->item(r, 0)->checkState();
  EXPECT_EQ(ticked, (std::map<QString, Qt::CheckState>{{"Бухгалтерия", Qt::Checked}, {"Торговля", Qt::Unchecked}}));

  dlg.accept();
  ASSERT_TRUE(WaitFor([&] { return Count(TTableId::BasesTable, "CAPTION", "Бухгалтерия") == 1 &&
                                   Count(TTableId::BasesTable, "PID", branch) == 1; }));
  const TDataSet stored = Stored("bases");
  size_t found = 0;
  for (size_t r = 0; r < stored.RowCount(); ++r) {
    if (stored.Cell(r, "CAPTION").AsText() != "Бухгалтерия") continue;
    ++found;
    EXPECT_GT(stored.Cell(r, "UID").AsInteger(), 0);
    EXPECT_EQ(stored.Cell(r, "PID").AsInteger(), branch);
    EXPECT_EQ(stored.Cell(r, "P1C_8_SERVER").AsText(), "srv1");
    EXPECT_EQ(stored.Cell(r, "P1C_8_IB").AsText(), "acc");
    EXPECT_EQ(stored.Cell(r, "P1C_83_TYPE").AsInteger(), 1);
  }
  EXPECT_EQ(found, 1u);

  // A platform without a list says so, and the list stays empty.
  TfrmImportBases other(*hub_, "Филиалы", branch);
  other.Machine = machine;
  other.cbPlatform->setCurrentIndex(2);
  said = "none";
  QObject::connect(&other, &TfrmImportBases::refreshed, [&](const QString& m) { said = m; });
  other.Refresh();
  ASSERT_TRUE(WaitFor([&] { return said != "none"; }));
  EXPECT_EQ(said, "Не обнаружены зарегистрированные базы 1С Предприятия 8.1!");
  EXPECT_EQ(TakeBox(), said);
  EXPECT_EQ(other.Tree->rowCount(), 0);
}

}  // namespace
}  // namespace talvenor::client
