#include "client/shell/settings_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "client/core/data_module.h"
#include "client/icons/images.h"
#include "client/shell/message_boxes.h"
#include "client/shell/settings_chat_page.h"
#include "client/shell/settings_connection_page.h"
#include "client/shell/settings_paths_page.h"
#include "client/shell/settings_servers_page.h"

namespace talvenor::client {

TfrmSettings::TfrmSettings(TDM& hub, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      hub_(hub) {
  setObjectName(QStringLiteral("TfrmSettings"));
  setWindowTitle(QStringLiteral("Настройки"));
  setWindowIcon(TDMPic::State(27));
  setWindowModality(Qt::ApplicationModal);

  lstPages = new QListWidget(this);
  lstPages->setObjectName(QStringLiteral("lstPages"));
  lblCaption = new QLabel(this);
  QFont f = lblCaption->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  lblCaption->setFont(f);
  lblCaption->setFrameShape(QFrame::StyledPanel);
  lblCaption->setAutoFillBackground(true);
  lblCaption->setBackgroundRole(QPalette::AlternateBase);
  lblCaption->setMargin(fontMetrics().height() / 3);
  pgPages = new QStackedWidget(this);

  Connection = new TSettingsConnectionPage(this);
  Servers = new TSettingsServersPage(this);
  Paths = new TSettingsPathsPage(this);
  Chat = new TSettingsChatPage(this);
  AddPage(QStringLiteral("Соединение"), Connection);
  AddPage(QStringLiteral("Список серверов"), Servers);
  AddPage(QStringLiteral("Пути к 1С:Предприятие"), Paths);
  AddPage(QStringLiteral("Чат"), Chat);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setDefault(true);
  btnApply = new QPushButton(QStringLiteral("Применить"), this);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnApply);
  buttons->addWidget(btnClose);

  auto* page = new QVBoxLayout;
  page->addWidget(lblCaption);
  page->addWidget(pgPages, 1);
  auto* body = new QHBoxLayout;
  body->addWidget(lstPages);
  body->addLayout(page, 1);
  auto* top = new QVBoxLayout(this);
  top->addLayout(body, 1);
  top->addLayout(buttons);

  const QFontMetrics fm(font());
  lstPages->setFixedWidth(fm.horizontalAdvance(QStringLiteral("Пути к 1С:Предприятие")) +
                          fm.averageCharWidth() * 6);
  resize(fm.averageCharWidth() * 100, fm.height() * 30);

  connect(lstPages, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    pgPages->setCurrentIndex(row);
    lblCaption->setText(lstPages->item(row)->text());
  });
  lstPages->setCurrentRow(0);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(btnApply, &QPushButton::clicked, this, &TfrmSettings::Apply);
  connect(btnClose, &QPushButton::clicked, this, &TfrmSettings::reject);

  for (TSettingsPage* p : pages_) p->Load(hub_.Settings());
  SetChanged(false);
  // Up and Down choose the page from the start.
  lstPages->setFocus();
}

void TfrmSettings::AddPage(const QString& name, TSettingsPage* page) {
  lstPages->addItem(name);
  pgPages->addWidget(page);
  pages_.push_back(page);
  connect(page, &TSettingsPage::changed, this, [this] { SetChanged(true); });
}

void TfrmSettings::SetChanged(bool changed) {
  changed_ = changed;
  btnOK->setEnabled(changed);
  btnApply->setEnabled(changed);
  // With OK greyed out, Enter closes through the focused button or not at all.
  btnOK->setDefault(changed);
}

void TfrmSettings::Apply() {
  if (!changed_) return;
  THostSettings& s = hub_.Settings();
  for (TSettingsPage* p : pages_) p->Store(s);
  hub_.ApplySettings();
  SetChanged(false);
  emit applied();
}

void TfrmSettings::reject() {
  if (!changed_) return QDialog::reject();
  if (asking_) return;
  asking_ = true;
  AskBox(this, QStringLiteral("Настройки были изменены. Сохранить изменения?"), [this](bool yes) {
    asking_ = false;
    if (yes) Apply();
    QDialog::reject();
  });
}

}  // namespace talvenor::client
