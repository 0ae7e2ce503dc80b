// The directory import window offscreen, over an administrator's hub signed in to the real
// talvenor-server and a throwaway slapd: containers loaded once whether opened or selected,
// checking a container checking what is loaded below it, only people checkable, failures
// shown in the window, the login source remembered, and the import stored by the server
// under its own numbers without touching an existing user's password.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <set>
#include <sstream>

#include "client/admin/import_users_dialog.h"
#include "tests/client/admin/admin_hub.h"
#include "tests/fixtures/slapd_directory.h"

namespace talvenor::client {
namespace {

using test::TSlapd;
using test_admin::TakeBox;
using test_admin::WaitFor;

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text) return parent->child(i);
  return nullptr;
}

class ImportUsers : public test_admin::AdminHub {
 protected:
  static void SetUpTestSuite() {
    AdminHub::SetUpTestSuite();
    slapd_ = std::make_unique<TSlapd>();
  }
  static void TearDownTestSuite() { slapd_.reset(); }

  // The window pointed at the directory, filled; the error its fill showed.
  QString Fill(TfrmImportUsers& dlg, const std::string& uri, const char* user, const char* password) {
    dlg.edtServer->setText(QString::fromStdString(uri));
    dlg.edtUser->setText(QString::fromUtf8(user));
    dlg.edtPassword->setText(QString::fromUtf8(password));
    QString said = "none";
    auto c = QObject::connect(&dlg, &TfrmImportUsers::filled, [&](const QString& e) { said = e; });
    dlg.Fill();
    EXPECT_TRUE(WaitFor([&] { return said != "none"; }));
    QObject::disconnect(c);
    return said;
  }
  // Opens `item` (or selects it) and waits for its content.
  QString Load(TfrmImportUsers& dlg, QTreeWidgetItem* item, bool select = false) {
    QString said = "none";
    auto c = QObject::connect(&dlg, &TfrmImportUsers::loaded,
                              [&](const QString&, const QString& e) { said = e; });
    if (select)
      dlg.Tree->setCurrentItem(item);
    else
      item->setExpanded(true);
    EXPECT_TRUE(WaitFor([&] { return said != "none"; }));
    QObject::disconnect(c);
    return said;
  }

  static std::unique_ptr<TSlapd> slapd_;
};
std::unique_ptr<TSlapd> ImportUsers::slapd_;

TEST_F(ImportUsers, TreeLoadsOnceChecksWhatIsLoadedAndImportsThroughTheServer) {
  const int32_t folder = Insert(TTableId::GUsersTable, {{"PID", 0}, {"CAPTION", "Отдел продаж"}});
  const int32_t petrov = AddUser("PPETROV", 0);

  TfrmImportUsers dlg(*hub_, folder);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Импорт пользователей из Active Directory");
  EXPECT_EQ(dlg.lblGroupAdd->text(), "Отдел продаж");
  EXPECT_EQ(dlg.Tree->topLevelItemCount(), 0);
  ASSERT_EQ(Fill(dlg, slapd_->Uri(), TSlapd::kReader, TSlapd::kReaderPassword), "");

  ASSERT_EQ(dlg.Tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = dlg.Tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), TSlapd::kBase);
  EXPECT_TRUE(root->isExpanded());
  QStringList top;
  for (int i = 0; i < root->childCount(); ++i) top << root->child(i)->text(0);
  EXPECT_EQ(top, (QStringList{"Service", "Users", "Большой", "Закрытый", "Продажи", "Склад"}));

  QTreeWidgetItem* sales = Child(root, "Продажи");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->childCount(), 0);
  EXPECT_EQ(Load(dlg, sales), "");
  QTreeWidgetItem* moscow = Child(sales, "Москва");
  QTreeWidgetItem* ivanov = Child(sales, "Иванов, Иван");
  QTreeWidgetItem* group = Child(sales, "Продажи-все");
  QTreeWidgetItem* computer = Child(sales, "WS-001");
  ASSERT_TRUE(moscow && ivanov && group && computer);
  // Groups and computers are shown but cannot be checked.
  for (QTreeWidgetItem* other : {group, computer}) {
    EXPECT_FALSE(other->data(0, Qt::CheckStateRole).isValid()) << other->text(0).toStdString();
    EXPECT_FALSE(other->flags() & Qt::ItemIsUserCheckable);
  }
  // Selecting a container loads it with its sub-containers; opening it later loads nothing.
  EXPECT_EQ(Load(dlg, moscow, true), "");
  ASSERT_EQ(moscow->childCount(), 2);
  EXPECT_NE(Child(moscow, "Петров Петр (Петров Петр Петрович)"), nullptr);
  moscow->setExpanded(true);
  dlg.Tree->setCurrentItem(sales);
  QApplication::processEvents();
  EXPECT_EQ(dlg.Pending(), 0);
  EXPECT_EQ(moscow->childCount(), 2);
  EXPECT_EQ(Child(sales, "Москва"), moscow);

  // Checking a container checks everything loaded below it; one unchecked makes it partial.
  sales->setCheckState(0, Qt::Checked);
  for (QTreeWidgetItem* item : {moscow, moscow->child(0), moscow->child(1), ivanov})
    EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
  ivanov->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(sales->checkState(0), Qt::PartiallyChecked);
  EXPECT_EQ(root->checkState(0), Qt::PartiallyChecked);
  moscow->child(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(moscow->checkState(0), Qt::PartiallyChecked);
  moscow->child(0)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(moscow->checkState(0), Qt::Checked);
  // What a checked container loads afterwards comes checked.
  QTreeWidgetItem* store = Child(root, "Склад");
  store->setCheckState(0, Qt::Checked);
  EXPECT_EQ(Load(dlg, store), "");
  ASSERT_EQ(store->childCount(), 1);
  EXPECT_EQ(store->child(0)->checkState(0), Qt::Checked);

  // A container that may not be read says so and stays empty.
  QTreeWidgetItem* closed = Child(root, "Закрытый");
  const QString refused = Load(dlg, closed);
  EXPECT_TRUE(refused.startsWith("Не удалось прочитать контейнер \"Закрытый\"")) << refused.toStdString();
  EXPECT_EQ(dlg.lblStatus->text(), refused);
  EXPECT_FALSE(dlg.lblStatus->isHidden());
  EXPECT_EQ(closed->childCount(), 0);

  // The login source is remembered in ConfigHost.ini.
  dlg.cbLoginFrom->setCurrentIndex(1);
  EXPECT_EQ(hub_->Settings().ImportLoginFrom, "sAMAccountName");
  std::stringstream ini;
  ini << std::ifstream(hub_->Config().File()).rdbuf();
  EXPECT_NE(ini.str().find("LoginFrom = sAMAccountName"), std::string::npos) << ini.str();

  QString summary;
  QObject::connect(&dlg, &TfrmImportUsers::imported, [&](const QString& s) { summary = s; });
  dlg.accept();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(summary.startsWith("Добавлено пользователей: 5\r\nОбновлено: 1\r\nБез изменений: 0\r\nПропущено: 0"))
      << summary.toStdString();
  EXPECT_TRUE(summary.contains("пароль не задан"));
  EXPECT_EQ(TakeBox(), QString(summary).replace("\r\n", "\n"));

  // The server numbered the new users and holds them in the folder; Петров moved there with
  // his password.
  const std::set<std::string> wanted = {"alee", "ffedorov", "asmirnov", "asidorova", "bsmirnov", "PPETROV"};
  ASSERT_TRUE(WaitFor([&] {
    size_t n = 0;
    for (const std::string& login : wanted) n += Count(TTableId::UsersTable, "LOGIN", login) == 1;
    return n == wanted.size() && Count(TTableId::UsersTable, "PID", folder) == wanted.size();
  }));
  const TDataSet stored = Stored("users");
  std::set<std::string> in_folder;
  for (size_t r = 0; r < stored.RowCount(); ++r) {
    if (stored.Cell(r, "PID").AsInteger() != folder) continue;
    in_folder.insert(stored.Cell(r, "LOGIN").AsText());
    EXPECT_GT(stored.Cell(r, "UID").AsInteger(), 0);
  }
  EXPECT_EQ(in_folder, wanted);
  const std::optional<TRow> row = StoredRow(stored, petrov);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)[static_cast<size_t>(stored.FieldIndex("CAPTION"))].AsText(), "Петров Петр Петрович");
  EXPECT_EQ((*row)[static_cast<size_t>(stored.FieldIndex("EMAIL"))].AsText(), "ppetrov@corp.test");
  test::TTestClient again(server_.Port(), std::make_shared<net::TMemoryPinStore>());
  again.SignIn("PPETROV", "p-PPETROV");  // fails the test when the password changed
}

TEST_F(ImportUsers, FailuresAreShownInTheWindow) {
  TSlapd down(0);
  const std::string down_uri = down.Uri();
  down.Stop();
  const struct {
    std::string Uri;
    const char* User;
    const char* Password;
    const char* Shown;  // the start of what the window says
  } cases[] = {
      {slapd_->Uri(), TSlapd::kReader, "wrong", "Каталог не принял имя или пароль"},
      {slapd_->Uri(), "", "", "Вход в каталог по билету Kerberos не удался"},
      {down_uri, TSlapd::kReader, TSlapd::kReaderPassword, "Сервер каталога ldap://127.0.0.1"},
      {"", TSlapd::kReader, TSlapd::kReaderPassword, "Сервер каталога не найден"},
  };
  for (const auto& c : cases) {
    TfrmImportUsers dlg(*hub_, 0);
    dlg.show();
    const QString said = Fill(dlg, c.Uri, c.User, c.Password);
    EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.Shown))) << said.toStdString();
    EXPECT_EQ(dlg.lblStatus->text(), said);
    EXPECT_EQ(dlg.Tree->topLevelItemCount(), 0);
  }

  // Nothing checked: the window says so and stays. Enter in the password box fills.
  TfrmImportUsers dlg(*hub_, 0);
  dlg.show();
  dlg.edtServer->setText(QString::fromStdString(slapd_->Uri()));
  dlg.edtUser->setText(TSlapd::kReader);
  dlg.edtPassword->setText(TSlapd::kReaderPassword);
  QString said = "none";
  QObject::connect(&dlg, &TfrmImportUsers::filled, [&](const QString& e) { said = e; });
  QTest::keyClick(dlg.edtPassword, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return said != "none"; }));
  EXPECT_EQ(said, "");
  EXPECT_EQ(dlg.Tree->topLevelItemCount(), 1);
  EXPECT_FALSE(dlg.isHidden());
  dlg.accept();
  EXPECT_EQ(TakeBox(), "Не выбраны пользователи для импорта");
  EXPECT_FALSE(dlg.isHidden());
}

}  // namespace
}  // namespace talvenor::client
