#include "client/shell/settings_connection_page.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace talvenor::client {

namespace {

constexpr int kDefaultPort = 11064;

}  // namespace

TSettingsConnectionPage::TSettingsConnectionPage(QWidget* parent) : TSettingsPage(parent) {
  edtHost = new QLineEdit(this);
  edtPort = new QSpinBox(this);
  edtPort->setRange(1, 65535);
  edtPort->setGroupSeparatorShown(false);
  edtUserName = new QLineEdit(this);
  edtPassword = new QLineEdit(this);
  edtPassword->setEchoMode(QLineEdit::Password);
  edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Адрес сервера:"), edtHost);
  form->addRow(QStringLiteral("Порт:"), edtPort);
  form->addRow(QStringLiteral("Имя пользователя:"), edtUserName);
  form->addRow(QStringLiteral("Пароль:"), edtPassword);

  auto check = [this](const char* text) { return new QCheckBox(QString::fromUtf8(text), this); };
  chkAutoLogin = check("Автовход");
  chkMinimizeAfterClose = check("Сворачивать при закрытии");
  chkMinimizeAfterRun = check("Сворачивать при запуске информационных баз");
  chkStartWithWindows = check("Запускать при входе в систему");
  chkStartWithWindowsMinimize = check("При входе в систему запускать свернутым");
  chkUseProxy = check("Использовать прокси-сервер");
  // Kept in the settings file, but the connections do not go through a proxy: a switch that
  // does nothing is not shown.
  chkUseProxy->setVisible(false);
  chkShowBasesMiddleMouseClick = check("Показывать список ИБ 1С при щелчке по средней кнопке мыши");

  auto* column = new QVBoxLayout(this);
  column->addLayout(form);
  for (QCheckBox* c :
       {chkAutoLogin, chkMinimizeAfterClose, chkMinimizeAfterRun, chkStartWithWindows,
        chkStartWithWindowsMinimize, chkUseProxy, chkShowBasesMiddleMouseClick}) {
    if (c == chkStartWithWindowsMinimize) {
      // The second autorun switch belongs to the first, a little indented.
      auto* indented = new QHBoxLayout;
      indented->addSpacing(fontMetrics().averageCharWidth() * 3);
      indented->addWidget(c);
      column->addLayout(indented);
    } else {
      column->addWidget(c);
    }
    connect(c, &QCheckBox::toggled, this, &TSettingsPage::changed);
  }
  column->addStretch();

  connect(chkStartWithWindows, &QCheckBox::toggled, chkStartWithWindowsMinimize,
          &QWidget::setEnabled);
  for (QLineEdit* e : {edtHost, edtUserName, edtPassword})
    connect(e, &QLineEdit::textEdited, this, &TSettingsPage::changed);
  connect(edtPort, &QSpinBox::valueChanged, this, &TSettingsPage::changed);
}

void TSettingsConnectionPage::Load(const THostSettings& s) {
  const QSignalBlocker blocks[] = {QSignalBlocker(this),
                                   QSignalBlocker(edtPort),
                                   QSignalBlocker(chkAutoLogin),
                                   QSignalBlocker(chkMinimizeAfterClose),
                                   QSignalBlocker(chkMinimizeAfterRun),
                                   QSignalBlocker(chkStartWithWindows),
                                   QSignalBlocker(chkStartWithWindowsMinimize),
                                   QSignalBlocker(chkUseProxy),
                                   QSignalBlocker(chkShowBasesMiddleMouseClick)};
  edtHost->setText(QString::fromStdString(s.Server));
  bool ok = false;
  const int port = QString::fromStdString(s.Port).toInt(&ok);
  edtPort->setValue(ok && port >= 1 && port <= 65534 ? port : kDefaultPort);
  edtUserName->setText(QString::fromStdString(s.UserName));
  edtPassword->setText(QString::fromStdString(s.Password));
  chkAutoLogin->setChecked(s.AutoLogin);
  chkMinimizeAfterClose->setChecked(s.MinimizeAfterClose);
  chkMinimizeAfterRun->setChecked(s.MinimizeAfterRun);
  chkStartWithWindows->setChecked(s.StartWithWindows);
  chkStartWithWindowsMinimize->setChecked(s.StartWithWindowsMinimize);
  chkStartWithWindowsMinimize->setEnabled(s.StartWithWindows);
  chkUseProxy->setChecked(s.UseProxy);
  chkShowBasesMiddleMouseClick->setChecked(s.ShowBasesMiddleMouseClick);
}

void TSettingsConnectionPage::Store(THostSettings& s) const {
  s.Server = edtHost->text().trimmed().toStdString();
  s.Port = std::to_string(edtPort->value());
  s.UserName = edtUserName->text().trimmed().toStdString();
  s.Password = edtPassword->text().toStdString();
  s.AutoLogin = chkAutoLogin->isChecked();
  s.MinimizeAfterClose = chkMinimizeAfterClose->isChecked();
  s.MinimizeAfterRun = chkMinimizeAfterRun->isChecked();
  s.StartWithWindows = chkStartWithWindows->isChecked();
  s.StartWithWindowsMinimize = chkStartWithWindowsMinimize->isChecked();
  s.UseProxy = chkUseProxy->isChecked();
  s.ShowBasesMiddleMouseClick = chkShowBasesMiddleMouseClick->isChecked();
}

}  // namespace talvenor::client
