#include "server/host/window/frm_main.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/ini_file.h"
#include "server/host/data_module.h"
#include "server/host/window/extra_page.h"
#include "server/host/window/main_page.h"
#include "server/host/window/ui_executor.h"
#include "tests/fixtures/fake_systemctl.h"

// fontconfig keeps what it allocates for Qt's fonts until the process ends; that is no leak
// of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace talvenor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAdminPassword = "Admin-Pass-1";

// Answers every message box the window opens, as an operator would, and keeps what it said.
class TBoxes {
 public:
  struct TBox {
    QMessageBox::Icon Icon;
    std::string Text;
  };

  TBoxes() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
    timer_.start(5);
  }
  // The answer to the questions that follow.
  void AnswerYes(bool yes) { yes_ = yes; }
  const std::vector<TBox>& Seen() const { return seen_; }
  // The boxes seen so far, forgotten.
  std::vector<TBox> Take() { return std::exchange(seen_, {}); }

 private:
  void Answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    seen_.push_back({box->icon(), box->text().toStdString()});
    QAbstractButton* b = box->button(yes_ ? QMessageBox::Yes : QMessageBox::No);
    if (!b) b = box->button(QMessageBox::Ok);
    b->click();
  }

  QTimer timer_;
  bool yes_ = true;
  std::vector<TBox> seen_;
};

// Types text into a widget key by key, as a keyboard with any layout would.
void Type(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// Lets the event loop run until `done` holds. The limit only keeps a broken build from
// hanging; nothing is timed.
template <typename F>
bool WaitUntil(F done) {
  return QTest::qWaitFor(done, 30000);
}

class ServerWindow : public test::TFakeSystemctl {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "server_window_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);  // for the whole run
  }

  void SetUp() override {
    TFakeSystemctl::SetUp();
    home_ = dir_ / "home";
    fs::create_directories(home_);
    config_.Home = home_;
    Set("DB", "FirstUserPassword", kAdminPassword);
  }

  void TearDown() override {
    window_.reset();
    dm_.reset();
    events_.reset();  // listener events still queued for the data module go with it
    TFakeSystemctl::TearDown();
  }

  void Set(const char* section, const char* key, const std::string& value) {
    TIniFile ini(home_ / "ConfigServer.ini");
    ini.WriteString(section, key, value);
    ini.UpdateFile();
  }

  // A data module on the settings file as it is now, and its window.
  TfrmMain& Open() {
    window_.reset();
    dm_.reset();
    events_ = std::make_unique<QObject>();
    TDMOptions o;
    o.Home = home_;
    o.ProgramFolder = fs::path(TALVENOR_BINARY_DIR) / "server" / "host";
    o.KeyFile = home_ / "secret.key";
    dm_ = std::make_unique<TDM>(o, UiExecutor(events_.get()));
    window_ = std::make_unique<TfrmMain>(*dm_, platform::TServiceControl(config_));
    return *window_;
  }

  TMainPage& Main() { return *window_->MainPage(); }
  TExtraPage& Extra() { return *window_->ExtraPage(); }
  std::string Status() { return window_->StatusPanel()->text().toStdString(); }
  std::string ServiceLabel() { return Main().svcStatus->text().toStdString(); }

  // Presses a service button and waits for the service manager's answer.
  void PressAndWait(QAbstractButton* button) {
    button->click();
    ASSERT_TRUE(WaitUntil([&] { return !window_->Busy(); }));
  }

  fs::path home_;
  TBoxes boxes_;
  std::unique_ptr<QObject> events_;
  std::unique_ptr<TDM> dm_;
  std::unique_ptr<TfrmMain> window_;
};

TEST_F(ServerWindow, SettingsGoFromTheControlsIntoConfigServerIni) {
  Set("DB", "Server", "sql01\\INST");
  Set("DB", "UserName", "sa");
  Set("DB", "Password", "старый");
  Open();

  // SQL Server's page, and its four edits in the settings at once.
  Main().cmbBDType->setCurrentIndex(TMainPage::kMSSQLPage);
  EXPECT_EQ(Main().DBOptions->currentWidget()->objectName(), "MSSQL");
  const TServerSettings& s = dm_->Settings();
  EXPECT_EQ(s.DBType, dbtMSSQL);
  EXPECT_EQ(s.DBServer, "sql01\\INST");
  EXPECT_EQ(s.DBName, "");
  EXPECT_EQ(s.DBUserName, "sa");
  EXPECT_EQ(s.DBPassword, "старый");

  Type(Main().MSSQLDB, "Talvenor");
  Main().MSSQLPassword->selectAll();
  Type(Main().MSSQLPassword, "Пароль-2");
  Extra().chkAutoRegUsers->click();
  Extra().chkUseLog->click();
  Extra().chkUsePing->click();
  Extra().edtPort->setValue(65535);  // the top of the range survives the round trip
  Extra().edtPingInterval->setValue(45);
  Main().rbAsService->click();

  // "Старт" writes every key before it asks for the service, which is not installed.
  PressAndWait(Main().btnStart);
  ASSERT_EQ(boxes_.Seen().size(), 1u);
  EXPECT_EQ(boxes_.Seen()[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(boxes_.Seen()[0].Text, "Ошибка запуска сервиса\n\nСервис не установлен.");

  const TIniFile ini(home_ / "ConfigServer.ini");
  EXPECT_EQ(ini.ReadInteger("DB", "Type"), 1);
  EXPECT_EQ(ini.ReadString("DB", "Server"), "sql01\\INST");
  EXPECT_EQ(ini.ReadString("DB", "Name"), "Talvenor");
  EXPECT_EQ(ini.ReadString("DB", "UserName"), "sa");
  EXPECT_EQ(ini.ReadInteger("Server", "RunType"), 1);
  EXPECT_EQ(ini.ReadString("Server", "Port"), "65535");
  EXPECT_FALSE(ini.ReadBool("Settings", "AutoRegUsers", true));
  EXPECT_TRUE(ini.ReadBool("Settings", "UseLog"));
  EXPECT_TRUE(ini.ReadBool("Settings", "UsePing"));
  EXPECT_EQ(ini.ReadInteger("Settings", "PingInterval"), 45);
  // The password is sealed, never in the clear.
  EXPECT_TRUE(TSecretBox::IsProtected(ini.ReadString("DB", "Password")));
  std::ifstream in(home_ / "ConfigServer.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("Пароль-2"), std::string::npos);
  EXPECT_EQ(text.find("старый"), std::string::npos);

  // A new start of the program shows what was saved.
  Open();
  EXPECT_EQ(Main().cmbBDType->currentIndex(), TMainPage::kMSSQLPage);
  EXPECT_EQ(Main().DBOptions->currentWidget()->objectName(), "MSSQL");
  EXPECT_EQ(Main().MSSQLServer->text(), "sql01\\INST");
  EXPECT_EQ(Main().MSSQLDB->text(), "Talvenor");
  EXPECT_EQ(Main().MSSQLUserName->text(), "sa");
  EXPECT_EQ(Main().MSSQLPassword->text(), "Пароль-2");
  EXPECT_TRUE(Main().rbAsService->isChecked());
  EXPECT_FALSE(Extra().chkAutoRegUsers->isChecked());
  EXPECT_TRUE(Extra().chkUseLog->isChecked());
  EXPECT_TRUE(Extra().chkShowConfigButtons->isChecked());
  EXPECT_TRUE(Extra().chkUsePing->isChecked());
  EXPECT_EQ(Extra().edtPort->value(), 65535);
  EXPECT_EQ(Extra().edtPingInterval->value(), 45);
}

// PostgreSQL's page: the server, user and password keys it shares with SQL Server, a database
// name of its own, and the encryption mode.
TEST_F(ServerWindow, PostgresPageSavesItsKindNameAndEncryption) {
  Set("DB", "Server", "db01:5433");
  Open();
  Main().cmbBDType->setCurrentIndex(TMainPage::kPostgresPage);
  EXPECT_EQ(Main().DBOptions->currentWidget()->objectName(), "PostgreSQL");
  EXPECT_EQ(Main().PGServer->text(), "db01:5433");
  EXPECT_EQ(Main().PGDB->text(), "");  // never the SQLite file as a database name
  Type(Main().PGDB, "talvenor");
  Type(Main().PGUserName, "talvenor_app");
  Main().PGSslMode->setCurrentText("verify-full");
  Main().rbAsService->click();
  PressAndWait(Main().btnStart);  // saves, then finds no service

  const TIniFile ini(home_ / "ConfigServer.ini");
  EXPECT_EQ(ini.ReadInteger("DB", "Type"), dbtPostgreSQL);
  EXPECT_EQ(ini.ReadString("DB", "Server"), "db01:5433");
  EXPECT_EQ(ini.ReadString("DB", "Name"), "talvenor");
  EXPECT_EQ(ini.ReadString("DB", "UserName"), "talvenor_app");
  EXPECT_EQ(ini.ReadString("DB", "SSLMode"), "verify-full");

  Open();
  EXPECT_EQ(Main().DBOptions->currentWidget()->objectName(), "PostgreSQL");
  EXPECT_EQ(Main().PGDB->text(), "talvenor");
  EXPECT_EQ(Main().PGSslMode->currentText(), "verify-full");
}

TEST_F(ServerWindow, StoreCreationThenStartAndStopAsApplication) {
  Set("Server", "Port", "0");  // any free port
  TfrmMain& w = Open();
  EXPECT_EQ(w.windowTitle().toStdString(),
            "Сервис Talvenor Control (" + dm_->ServerVersion() + ")");

  // Opening presses "Старт"; there is no store yet.
  w.Open();
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.Seen().empty(); }));
  auto boxes = boxes_.Take();
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].Text, "Базы данных не существует!\nСоздайте базу данных для начала работы.");
  EXPECT_EQ(Status(), "Остановлен");
  EXPECT_TRUE(Main().btnStart->isEnabled());

  const fs::path store = home_ / "DB.sqlite";
  boxes_.AnswerYes(false);
  Main().btnCreateDataBase->click();
  boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Question);
  EXPECT_EQ(boxes[0].Text, "Вы действительно хотите создать базу данных?");
  EXPECT_FALSE(fs::exists(store));

  boxes_.AnswerYes(true);
  Main().btnCreateDataBase->click();
  boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].Icon, QMessageBox::Information);
  EXPECT_EQ(boxes[1].Text,
            "Информационная база данных успешно создана!\n"
            "Для входа в приложении Host используйте пользователя:\n"
            "Логин: admin\n"
            "Пароль: Admin-Pass-1");
  EXPECT_TRUE(fs::exists(store));

  Main().btnStart->click();
  ASSERT_TRUE(dm_->Listening());
  EXPECT_EQ(Status(), "Запущен. Порт [" + std::to_string(dm_->Port()) + "]");
  EXPECT_TRUE(boxes_.Seen().empty());
  // While the server runs, nothing can be changed.
  EXPECT_FALSE(Main().btnStart->isEnabled());
  EXPECT_TRUE(Main().btnStop->isEnabled());
  for (QWidget* c :
       {static_cast<QWidget*>(Main().cmbBDType), static_cast<QWidget*>(Main().btnCreateDataBase),
        static_cast<QWidget*>(Main().DBOptions), static_cast<QWidget*>(Main().rbAsService),
        static_cast<QWidget*>(Main().btnServiceInstall),
        static_cast<QWidget*>(Main().btnServiceDeInstall), static_cast<QWidget*>(Extra().chkUseLog),
        static_cast<QWidget*>(Extra().edtPort)}) {
    SCOPED_TRACE(c->objectName().toStdString());
    EXPECT_FALSE(c->isEnabled());
  }

  // "Стоп" gives them back; the ping interval follows its check box.
  Main().btnStop->click();
  EXPECT_FALSE(dm_->Listening());
  EXPECT_EQ(Status(), "Остановлен");
  EXPECT_TRUE(Main().btnStart->isEnabled());
  EXPECT_FALSE(Main().btnStop->isEnabled());
  EXPECT_TRUE(Main().cmbBDType->isEnabled());
  EXPECT_TRUE(Extra().edtPort->isEnabled());
  EXPECT_FALSE(Extra().edtPingInterval->isEnabled());
  Extra().chkUsePing->click();
  EXPECT_TRUE(Extra().edtPingInterval->isEnabled());
  Extra().chkUsePing->click();

  // Closing the window ends a server that runs inside it.
  Main().btnStart->click();
  ASSERT_TRUE(dm_->Listening());
  w.close();
  EXPECT_FALSE(dm_->Listening());
  EXPECT_TRUE(boxes_.Seen().empty());
}

TEST_F(ServerWindow, StoreCreationInAFolderThatCannotBeWrittenSaysWhy) {
  struct {
    const char* name;
    fs::path file;
  } cases[] = {
      {"a folder that is a file", home_ / "plain-file" / "DB.sqlite"},
      {"a folder without write permission", home_ / "locked" / "DB.sqlite"},
  };
  std::ofstream(home_ / "plain-file") << "not a folder";
  fs::create_directories(home_ / "locked");
  fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.parent_path() == home_ / "locked" && geteuid() == 0) {
      continue;  // root writes anywhere
    }
    Main().SQLiteDatabase->selectAll();
    Type(Main().SQLiteDatabase, QString::fromStdString(c.file.string()));
    ASSERT_EQ(dm_->Settings().DBName, c.file.string());
    Main().btnCreateDataBase->click();
    const auto boxes = boxes_.Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].Icon, QMessageBox::Critical);
    // The box names the file and the system's reason.
    EXPECT_NE(boxes[1].Text.find("cannot create " + c.file.string()), std::string::npos)
        << boxes[1].Text;
    EXPECT_FALSE(fs::exists(c.file));
  }
  fs::permissions(home_ / "locked", fs::perms::owner_all);
}

TEST_F(ServerWindow, ServiceButtonsDriveTheUnit) {
  Set("Server", "RunType", "1");
  Open();
  // Not installed: the label turns empty and only "Установить сервис" is offered.
  ASSERT_TRUE(WaitUntil([&] { return ServiceLabel() != "Подождите..."; }));
  EXPECT_EQ(ServiceLabel(), "");
  EXPECT_TRUE(Main().btnServiceInstall->isEnabled());
  EXPECT_FALSE(Main().btnServiceDeInstall->isEnabled());
  Calls();

  PressAndWait(Main().btnServiceInstall);
  auto boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].Text, "Сервис установлен");
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"daemon-reload", "enable"}));
  EXPECT_EQ(ServiceLabel(), "Остановлен");
  EXPECT_FALSE(Main().btnServiceInstall->isEnabled());
  EXPECT_TRUE(Main().btnServiceDeInstall->isEnabled());

  PressAndWait(Main().btnStart);
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"start"}));
  EXPECT_EQ(ServiceLabel(), "Запущен");
  EXPECT_FALSE(Main().btnStart->isEnabled());
  EXPECT_TRUE(Main().btnStop->isEnabled());
  EXPECT_FALSE(Main().rbAsApplication->isEnabled());
  EXPECT_FALSE(Main().btnServiceDeInstall->isEnabled());
  EXPECT_FALSE(Main().cmbBDType->isEnabled());
  EXPECT_FALSE(dm_->Listening());  // the service serves, not this program

  PressAndWait(Main().btnStop);
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"stop"}));
  EXPECT_EQ(ServiceLabel(), "Остановлен");
  EXPECT_TRUE(Main().btnStart->isEnabled());
  EXPECT_TRUE(Main().cmbBDType->isEnabled());

  PressAndWait(Main().btnServiceDeInstall);
  boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].Text, "Сервис удален");
  EXPECT_EQ(Calls("show"), (std::vector<std::string>{"stop", "disable", "daemon-reload"}));
  EXPECT_EQ(ServiceLabel(), "");
  EXPECT_TRUE(Main().btnServiceInstall->isEnabled());
  EXPECT_FALSE(Main().btnServiceDeInstall->isEnabled());
}

TEST_F(ServerWindow, ServiceFailuresAreShownAndClosingLeavesTheServiceRunning) {
  Set("Server", "RunType", "1");
  TfrmMain& w = Open();
  ASSERT_TRUE(WaitUntil([&] { return ServiceLabel() != "Подождите..."; }));

  // No rights: the box names the command that does it.
  setenv("FAKE_SYSTEMCTL_DENY", "1", 1);
  PressAndWait(Main().btnServiceInstall);
  auto boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].Text.rfind("Ошибка установки сервиса\n\nНедостаточно прав", 0), 0u)
      << boxes[0].Text;
  const std::string command =
      "\nsudo /opt/talvenor/talvenor-server --home " + home_.string() + " -installserver";
  EXPECT_TRUE(boxes[0].Text.ends_with(command)) << boxes[0].Text;
  EXPECT_TRUE(Main().btnServiceInstall->isEnabled());
  unsetenv("FAKE_SYSTEMCTL_DENY");

  PressAndWait(Main().btnServiceInstall);
  PressAndWait(Main().btnStart);
  boxes_.Take();
  ASSERT_EQ(ServiceLabel(), "Запущен");

  // The service manager cannot be asked: the next tick says so.
  setenv("FAKE_SYSTEMCTL_FAIL", "1", 1);
  ASSERT_TRUE(WaitUntil([&] { return ServiceLabel() == "Ошибка получения статуса"; }));
  unsetenv("FAKE_SYSTEMCTL_FAIL");
  ASSERT_TRUE(WaitUntil([&] { return ServiceLabel() == "Запущен"; }));

  // Closing the window of a server run as service leaves the service running.
  Calls();
  w.close();
  window_.reset();
  EXPECT_EQ(Calls("show"), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(dir_ / "active"));
  EXPECT_TRUE(boxes_.Seen().empty());
}

// Takes the URLs the window hands to the desktop.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> Urls;
 public slots:
  void Open(const QUrl& url) { Urls.push_back(url); }
};

TEST_F(ServerWindow, HelpOpensTheHelpFile) {
  Open();
  TUrlCatcher desktop;
  QDesktopServices::setUrlHandler("file", &desktop, "Open");
  const fs::path help = home_ / "Talvenor Control.chm";

  emit Main().sWebLabel1->linkActivated("help");
  auto boxes = boxes_.Take();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
  // The file it asks for is the HTML help; the old Windows help is still taken.
  EXPECT_NE(boxes[0].Text.find((home_ / "Talvenor Control.html").string()), std::string::npos)
      << boxes[0].Text;
  EXPECT_TRUE(desktop.Urls.empty());

  std::ofstream(help) << "help";
  emit Main().sWebLabel1->linkActivated("help");
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(boxes_.Seen().empty());
  ASSERT_EQ(desktop.Urls.size(), 1u);
  EXPECT_EQ(desktop.Urls[0], QUrl::fromLocalFile(QString::fromStdString(help.string())));
}

}  // namespace
}  // namespace talvenor

#include "server_window_test.moc"
