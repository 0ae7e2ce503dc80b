#include "server/host/window/frm_main.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <boost/asio/post.hpp>
#include <filesystem>

#include "server/host/data_module.h"
#include "server/host/help_file.h"
#include "server/host/window/extra_page.h"
#include "server/host/window/main_page.h"
#include "server/host/window/message_boxes.h"
#include "server/host/window/ui_executor.h"
#include "server/host/window_rules.h"

namespace talvenor {

namespace {

constexpr int kTimer1Interval = 1500;  // ms between two looks at the service
constexpr int kStatusPanelWidth = 150;
constexpr const char* kHelpFile = kHtmlHelpFile;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string S(const QString& s) {
  return s.toStdString();
}

// The port as the spin edit can show it; the setting itself is left alone until edited.
int PortValue(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 11064;
  }
}

}  // namespace

TfrmMain::TfrmMain(TDM& dm, platform::TServiceControl service, QWidget* parent)
    : QWidget(parent), dm_(dm), service_(std::move(service)), ui_(UiExecutor(this)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Q("Сервис Talvenor Control (" + dm_.ServerVersion() + ")"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("network-server")));

  main_ = new TMainPage;
  extra_ = new TExtraPage;
  pages_ = new QTabWidget;
  pages_->setObjectName(QStringLiteral("Pages"));
  pages_->addTab(main_, QStringLiteral("Основное"));
  pages_->addTab(extra_, QStringLiteral("Дополнительно"));

  status_bar_ = new QStatusBar;
  status_bar_->setSizeGripEnabled(false);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("StatusPanel"));
  status_->setMinimumWidth(kStatusPanelWidth);
  status_bar_->addWidget(status_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(status_bar_);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a dialog's border: no resizing

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("Timer1"));
  timer_->setInterval(kTimer1Interval);

  pages_->setCurrentIndex(0);
  if (dm_.Settings().UseLog) dm_.EventLog().Start();
  FillControls();
  Bind();
  UpdateControls();
  timer_->start();
  Timer1Timer();  // the state at once rather than at the first tick
}

TfrmMain::~TfrmMain() {
  timer_->stop();
  // A service operation the operator asked for runs to its end; its report is dropped.
  worker_.Join();
}

void TfrmMain::Open() {
  adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  QTimer::singleShot(0, this, [this] { StartClick(); });
}

void TfrmMain::FillControls() {
  // A packaged server runs as its service only: run inside this window (as root, most
  // likely) it would leave files in the service's home that the service cannot read.
  if (service_.Config().Packaged) {
    dm_.Settings().RunType = 1;
    main_->rbAsApplication->setToolTip(
        QStringLiteral("Сервер, установленный из пакета, работает только как служба "
                       "talvenor-server"));
  }
  const TServerSettings& s = dm_.Settings();
  const bool mssql = s.DBType == dbtMSSQL;
  const bool pg = s.DBType == dbtPostgreSQL;
  main_->cmbBDType->setCurrentIndex(mssql ? TMainPage::kMSSQLPage
                                    : pg  ? TMainPage::kPostgresPage
                                          : TMainPage::kSQLitePage);
  main_->DBOptions->setCurrentIndex(main_->cmbBDType->currentIndex());
  // Name is the file for SQLite and the database for SQL Server; the other kind's edit
  // starts from its own default, so that switching kinds never carries a file path over as
  // a database name or the other way round. Server, user and password have keys of their
  // own and are shown whatever the kind, so that switching kinds does not wipe them.
  const std::string file =
      s.DBType != dbtSQLite ? (dm_.Options().Home / "DB.sqlite").string() : s.DBName;
  // A longer stored path must not be cut to the edit's limit.
  main_->SQLiteDatabase->setMaxLength(std::max(255, static_cast<int>(Q(file).size())));
  main_->SQLiteDatabase->setText(Q(file));
  main_->MSSQLDB->setText(mssql ? Q(s.DBName) : QString());
  main_->MSSQLServer->setText(Q(s.DBServer));
  main_->MSSQLUserName->setText(Q(s.DBUserName));
  main_->MSSQLPassword->setText(Q(s.DBPassword));
  main_->PGDB->setText(pg ? Q(s.DBName) : QString());
  main_->PGServer->setText(Q(s.DBServer));
  main_->PGUserName->setText(Q(s.DBUserName));
  main_->PGPassword->setText(Q(s.DBPassword));
  main_->PGSslMode->setCurrentText(Q(s.DBSslMode));
  main_->RunType->button(s.RunType == 1 ? TMainPage::kAsService : TMainPage::kAsApplication)
      ->setChecked(true);
  extra_->chkAutoRegUsers->setChecked(s.AutoRegUsers);
  extra_->chkUseLog->setChecked(s.UseLog);
  extra_->chkShowConfigButtons->setChecked(s.ShowConfigButtons);
  extra_->chkUsePing->setChecked(s.UsePing);
  extra_->edtPort->setValue(PortValue(s.Port));
  extra_->edtPingInterval->setValue(s.PingInterval);
}

void TfrmMain::Bind() {
  TServerSettings& s = dm_.Settings();
  connect(main_->cmbBDType, &QComboBox::currentIndexChanged, this, &TfrmMain::BDTypeChange);
  connect(main_->SQLiteDatabase, &QLineEdit::textEdited, this, [&s](const QString& t) {
    if (s.DBType == dbtSQLite) s.DBName = S(t);
  });
  connect(main_->MSSQLDB, &QLineEdit::textEdited, this, [&s](const QString& t) {
    if (s.DBType == dbtMSSQL) s.DBName = S(t);
  });
  connect(main_->PGDB, &QLineEdit::textEdited, this, [&s](const QString& t) {
    if (s.DBType == dbtPostgreSQL) s.DBName = S(t);
  });
  // Server, user and password are one set of keys for both server kinds.
  for (QLineEdit* e : {main_->MSSQLServer, main_->PGServer})
    connect(e, &QLineEdit::textEdited, this, [&s](const QString& t) { s.DBServer = S(t); });
  for (QLineEdit* e : {main_->MSSQLUserName, main_->PGUserName})
    connect(e, &QLineEdit::textEdited, this, [&s](const QString& t) { s.DBUserName = S(t); });
  for (QLineEdit* e : {main_->MSSQLPassword, main_->PGPassword})
    connect(e, &QLineEdit::textEdited, this, [&s](const QString& t) { s.DBPassword = S(t); });
  connect(main_->PGSslMode, &QComboBox::currentTextChanged, this,
          [&s](const QString& t) { s.DBSslMode = S(t); });
  connect(main_->btnSQLiteBrowse, &QToolButton::clicked, this, &TfrmMain::BrowseSQLiteFile);
  connect(main_->RunType, &QButtonGroup::idToggled, this, [this, &s](int id, bool checked) {
    if (!checked) return;
    s.RunType = id;
    UpdateControls();
  });

  connect(extra_->chkAutoRegUsers, &QCheckBox::clicked, this,
          [&s](bool on) { s.AutoRegUsers = on; });
  connect(extra_->chkUseLog, &QCheckBox::clicked, this, [&s](bool on) { s.UseLog = on; });
  connect(extra_->chkShowConfigButtons, &QCheckBox::clicked, this,
          [&s](bool on) { s.ShowConfigButtons = on; });
  connect(extra_->chkUsePing, &QCheckBox::clicked, this, [this, &s](bool on) {
    s.UsePing = on;
    UpdateControls();
  });
  connect(extra_->edtPort, &QSpinBox::valueChanged, this,
          [&s](int v) { s.Port = std::to_string(v); });
  connect(extra_->edtPingInterval, &QSpinBox::valueChanged, this,
          [&s](int v) { s.PingInterval = v; });

  connect(main_->btnStart, &QPushButton::clicked, this, &TfrmMain::StartClick);
  connect(main_->btnStop, &QPushButton::clicked, this, &TfrmMain::StopClick);
  connect(main_->btnServiceInstall, &QPushButton::clicked, this,
          [this] { RunAction(TServiceAction::Install); });
  connect(main_->btnServiceDeInstall, &QPushButton::clicked, this,
          [this] { RunAction(TServiceAction::Remove); });
  connect(main_->btnCreateDataBase, &QPushButton::clicked, this, &TfrmMain::CreateDataBaseClick);
  connect(main_->sWebLabel1, &QLabel::linkActivated, this, &TfrmMain::HelpClick);
  connect(timer_, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
}

void TfrmMain::UpdateControls() {
  const TServerSettings& s = dm_.Settings();
  TWindowFacts f;
  f.RunType = s.RunType;
  f.ServiceWord = S(main_->svcStatus->text());
  f.ServiceExists = service_exists_;
  f.Listening = dm_.Listening();
  f.UsePing = s.UsePing;
  f.Busy = Busy();
  const TWindowControls c = talvenor::UpdateControls(f);
  if (s.RunType != 1) SetStatus(ApplicationStatus(f.Listening, dm_.Port()));

  main_->btnStart->setEnabled(c.Start);
  main_->btnStop->setEnabled(c.Stop);
  main_->rbAsApplication->setEnabled(c.RunType && !service_.Config().Packaged);
  main_->rbAsService->setEnabled(c.RunType);
  main_->btnServiceInstall->setEnabled(c.Install);
  main_->btnServiceDeInstall->setEnabled(c.Remove);
  for (QWidget* w : std::initializer_list<QWidget*>{
           main_->cmbBDType, main_->btnCreateDataBase, main_->DBOptions, extra_->chkAutoRegUsers,
           extra_->chkUseLog, extra_->chkShowConfigButtons, extra_->chkUsePing, extra_->edtPort})
    w->setEnabled(c.Settings);
  extra_->edtPingInterval->setEnabled(c.PingInterval);
}

void TfrmMain::SetStatus(const std::string& text) {
  status_->setText(Q(text));
}

bool TfrmMain::SaveSettings() {
  try {
    dm_.WriteSettings();
    return true;
  } catch (const std::exception& e) {
    // Nothing may start on settings the service or the next start would not find.
    ErrorBox(this, std::string("Настройки не сохранены: ") + e.what());
    return false;
  }
}

void TfrmMain::BDTypeChange(int index) {
  TServerSettings& s = dm_.Settings();
  if (index == TMainPage::kMSSQLPage) {
    s.DBType = dbtMSSQL;
    s.DBServer = S(main_->MSSQLServer->text());
    s.DBName = S(main_->MSSQLDB->text());
    s.DBUserName = S(main_->MSSQLUserName->text());
    s.DBPassword = S(main_->MSSQLPassword->text());
  } else if (index == TMainPage::kPostgresPage) {
    s.DBType = dbtPostgreSQL;
    s.DBServer = S(main_->PGServer->text());
    s.DBName = S(main_->PGDB->text());
    s.DBUserName = S(main_->PGUserName->text());
    s.DBPassword = S(main_->PGPassword->text());
    s.DBSslMode = S(main_->PGSslMode->currentText());
  } else {
    s.DBType = dbtSQLite;
    s.DBName = S(main_->SQLiteDatabase->text());
  }
  main_->DBOptions->setCurrentIndex(index);
}

void TfrmMain::BrowseSQLiteFile() {
  QFileDialog dialog(this, QStringLiteral("Файл базы данных"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);  // the store may not exist yet
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setNameFilter(QStringLiteral("База SQLite (*.sqlite)"));
  dialog.setDefaultSuffix(QStringLiteral("sqlite"));
  dialog.selectFile(main_->SQLiteDatabase->text());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  main_->SQLiteDatabase->setMaxLength(std::max(255, static_cast<int>(file.size())));
  main_->SQLiteDatabase->setText(file);
  if (dm_.Settings().DBType == dbtSQLite) dm_.Settings().DBName = S(file);
}

void TfrmMain::StartClick() {
  if (!SaveSettings()) {
    UpdateControls();
    return;
  }
  if (dm_.Settings().RunType == 1) {
    RunAction(TServiceAction::Launch);
    return;
  }
  main_->btnStart->setEnabled(false);
  SetStatus("Подключение...");
  status_->repaint();
  std::string error;
  if (dm_.StartServer(error)) {
    SetStatus(ApplicationStatus(true, dm_.Port()));
  } else {
    ErrorBox(this, error);
  }
  UpdateControls();
}

void TfrmMain::StopClick() {
  if (dm_.Settings().RunType == 1) {
    RunAction(TServiceAction::Halt);
    return;
  }
  dm_.StopServer();
  SetStatus({});
  UpdateControls();
}

void TfrmMain::CreateDataBaseClick() {
  if (!AskBox(this, "Вы действительно хотите создать базу данных?")) return;
  std::string text;
  std::string error;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    text = dm_.CreateStore();
  } catch (const std::exception& e) {
    error = e.what();
    if (error.empty()) error = "Ошибка создания базы данных";
  }
  QGuiApplication::restoreOverrideCursor();
  if (error.empty()) {
    InfoBox(this, text);
  } else {
    ErrorBox(this, error);
  }
  UpdateControls();
}

void TfrmMain::HelpClick() {
  const auto found = FindHelpFile(dm_.Options().Home, dm_.Options().ProgramFolder);
  if (!found) {
    ErrorBox(this, "Не найден файл справки " + (dm_.Options().Home / kHelpFile).string());
    return;
  }
  const std::filesystem::path help = *found;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Q(help.string()))))
    ErrorBox(this, "Не удалось открыть файл справки " + help.string());
}

void TfrmMain::Timer1Timer() {
  // One question at a time; an operation under way asks on its own when it is done.
  if (query_pending_ || Busy()) return;
  query_pending_ = true;
  boost::asio::post(worker_.Executor(), [svc = service_, ui = ui_, this] {
    auto status = svc.QueryStatus();
    ui([this, status] {
      query_pending_ = false;
      if (!Busy()) ShowServiceStatus(status);
    });
  });
}

void TfrmMain::RunAction(TServiceAction action) {
  ++busy_;
  UpdateControls();
  boost::asio::post(worker_.Executor(), [svc = service_, ui = ui_, action, this] {
    TServiceOutcome outcome = RunServiceAction(svc, action);
    ui([this, action, outcome = std::move(outcome)] { ActionDone(action, outcome); });
  });
}

void TfrmMain::ActionDone(TServiceAction action, const TServiceOutcome& outcome) {
  --busy_;
  if (action == TServiceAction::Halt) SetStatus({});
  ShowServiceStatus(outcome.Status);
  if (outcome.Text.empty()) return;
  if (outcome.Ok) {
    InfoBox(this, outcome.Text);
  } else {
    ErrorBox(this, outcome.Text);
  }
}

void TfrmMain::ShowServiceStatus(const std::optional<platform::TServiceStatus>& status) {
  main_->svcStatus->setText(Q(ServiceLabel(status)));
  if (status) service_exists_ = status->Exists;
  UpdateControls();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A server running as service keeps running; one inside this program ends with it.
  if (dm_.Settings().RunType != 1 || dm_.Listening()) dm_.StopServer();
  timer_->stop();
  event->accept();
}

}  // namespace talvenor
