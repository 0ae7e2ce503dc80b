#include "server/host/window/main_page.h"

#include "server/host/server_settings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Edits are sized by the text they usually hold, never in fixed pixels.
int Chars(const QWidget* w, int n) {
  return w->fontMetrics().averageCharWidth() * n;
}

}  // namespace

TMainPage::TMainPage(QWidget* parent) : QWidget(parent) {
  grpSettings = Named(new QGroupBox(QStringLiteral("Настройки хранения данных пользователей")),
                      "grpSettings");
  cmbBDType = Named(new QComboBox, "cmbBDType");
  cmbBDType->addItems(
      {QStringLiteral("SQLite"), QStringLiteral("MS SQL"), QStringLiteral("PostgreSQL")});
  btnCreateDataBase = Named(new QPushButton(QStringLiteral("Создать БД")), "btnCreateDataBase");
  DBOptions = Named(new QStackedWidget, "DBOptions");
  DBOptions->addWidget(MakeSQLitePage());
  DBOptions->addWidget(MakeMSSQLPage());
  DBOptions->addWidget(MakePostgresPage());

  auto* kindLabel = new QLabel(QStringLiteral("Тип базы данных:"));
  kindLabel->setBuddy(cmbBDType);
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(kindLabel);
  kindRow->addWidget(cmbBDType);
  kindRow->addStretch(1);
  kindRow->addWidget(btnCreateDataBase);
  auto* store = new QVBoxLayout(grpSettings);
  store->addLayout(kindRow);
  store->addWidget(DBOptions);

  gbRuning = Named(new QGroupBox(QStringLiteral("Настройка запуска")), "gbRuning");
  RunType = new QButtonGroup(this);
  RunType->setObjectName(QStringLiteral("RunType"));
  rbAsApplication = Named(new QRadioButton(QStringLiteral("как приложение")), "rbAsApplication");
  rbAsService = Named(new QRadioButton(QStringLiteral("как сервис")), "rbAsService");
  RunType->addButton(rbAsApplication, kAsApplication);
  RunType->addButton(rbAsService, kAsService);
  btnServiceInstall =
      Named(new QPushButton(QStringLiteral("Установить сервис")), "btnServiceInstall");
  btnServiceDeInstall =
      Named(new QPushButton(QStringLiteral("Удалить сервис")), "btnServiceDeInstall");
  svcStatus = Named(new QLabel(QStringLiteral("Подождите...")), "svcStatus");
  svcStatus->setMinimumWidth(Chars(svcStatus, 24));

  auto* runGrid = new QGridLayout;
  runGrid->addWidget(rbAsApplication, 0, 0);
  runGrid->addWidget(rbAsService, 1, 0);
  runGrid->setColumnStretch(1, 1);
  runGrid->addWidget(btnServiceInstall, 0, 2);
  runGrid->addWidget(btnServiceDeInstall, 1, 2);
  auto* stateRow = new QHBoxLayout;
  stateRow->addWidget(new QLabel(QStringLiteral("Состояние сервиса:")));
  stateRow->addWidget(svcStatus, 1);
  auto* running = new QVBoxLayout(gbRuning);
  running->addLayout(runGrid);
  running->addLayout(stateRow);

  btnStart = Named(new QPushButton(QStringLiteral("Старт")), "btnStart");
  btnStop = Named(new QPushButton(QStringLiteral("Стоп")), "btnStop");
  sWebLabel1 = Named(new QLabel(QStringLiteral("<a href=\"help\">Справка</a>")), "sWebLabel1");
  sWebLabel1->setTextFormat(Qt::RichText);
  sWebLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  sWebLabel1->setFocusPolicy(Qt::TabFocus);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(sWebLabel1);
  buttons->addStretch(1);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);

  auto* page = new QVBoxLayout(this);
  page->addWidget(grpSettings);
  page->addWidget(gbRuning);
  page->addStretch(1);
  page->addLayout(buttons);
}

QWidget* TMainPage::MakeSQLitePage() {
  auto* w = Named(new QWidget, "SQLite");
  SQLiteDatabase = Named(new QLineEdit, "SQLiteDatabase");
  SQLiteDatabase->setMaxLength(255);
  SQLiteDatabase->setMinimumWidth(Chars(SQLiteDatabase, 44));
  btnSQLiteBrowse = Named(new QToolButton, "btnSQLiteBrowse");
  btnSQLiteBrowse->setText(QStringLiteral("..."));
  btnSQLiteBrowse->setToolTip(QStringLiteral("Выбрать файл базы данных"));
  auto* label = new QLabel(QStringLiteral("Файл базы данных:"));
  label->setBuddy(SQLiteDatabase);
  auto* row = new QHBoxLayout;
  row->addWidget(SQLiteDatabase, 1);
  row->addWidget(btnSQLiteBrowse);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label);
  layout->addLayout(row);
  layout->addStretch(1);
  return w;
}

QWidget* TMainPage::MakeMSSQLPage() {
  auto* w = Named(new QWidget, "MSSQL");
  MSSQLServer = Named(new QLineEdit, "MSSQLServer");
  MSSQLDB = Named(new QLineEdit, "MSSQLDB");
  MSSQLUserName = Named(new QLineEdit, "MSSQLUserName");
  MSSQLPassword = Named(new QLineEdit, "MSSQLPassword");
  MSSQLPassword->setEchoMode(QLineEdit::Password);
  MSSQLPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  auto* form = new QFormLayout(w);
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("Сервер БД:"), MSSQLServer);
  form->addRow(QStringLiteral("Имя БД:"), MSSQLDB);
  form->addRow(QStringLiteral("Пользователь БД:"), MSSQLUserName);
  form->addRow(QStringLiteral("Пароль БД:"), MSSQLPassword);
  return w;
}

QWidget* TMainPage::MakePostgresPage() {
  auto* w = Named(new QWidget, "PostgreSQL");
  PGServer = Named(new QLineEdit, "PGServer");
  PGServer->setPlaceholderText(QStringLiteral("host:5432 или /var/run/postgresql"));
  PGDB = Named(new QLineEdit, "PGDB");
  PGUserName = Named(new QLineEdit, "PGUserName");
  PGPassword = Named(new QLineEdit, "PGPassword");
  PGPassword->setEchoMode(QLineEdit::Password);
  PGPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
  PGSslMode = Named(new QComboBox, "PGSslMode");
  for (const char* mode : kPostgresSslModes) PGSslMode->addItem(QString::fromLatin1(mode));
  auto* form = new QFormLayout(w);
  form->setContentsMargins(0, 0, 0, 0);
  form->addRow(QStringLiteral("Сервер БД:"), PGServer);
  form->addRow(QStringLiteral("Имя БД:"), PGDB);
  form->addRow(QStringLiteral("Пользователь БД:"), PGUserName);
  form->addRow(QStringLiteral("Пароль БД:"), PGPassword);
  form->addRow(QStringLiteral("Шифрование (sslmode):"), PGSslMode);
  return w;
}

}  // namespace talvenor
