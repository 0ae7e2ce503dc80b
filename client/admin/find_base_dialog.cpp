#include "client/admin/find_base_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talvenor::client {

TFindBaseDlg::TFindBaseDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FindBaseDlg"));
  setWindowTitle(QStringLiteral("Найти ИБ"));
  setModal(false);

  edtText = new QLineEdit(this);
  edtText->setMinimumWidth(edtText->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24);
  auto* what = new QFormLayout;
  what->addRow(QStringLiteral("&Что:"), edtText);

  auto* direction = new QGroupBox(QStringLiteral("Направление"), this);
  rbUp = new QRadioButton(QStringLiteral("&Вверх"), direction);
  rbDown = new QRadioButton(QStringLiteral("В&низ"), direction);
  rbDown->setChecked(true);
  auto* dir_row = new QHBoxLayout(direction);
  dir_row->addWidget(rbUp);
  dir_row->addWidget(rbDown);

  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  btnFind = buttons->addButton(QStringLiteral("Найти &далее"), QDialogButtonBox::ActionRole);
  btnFind->setDefault(true);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(btnFind, &QPushButton::clicked, this, [this] { emit findNext(Text(), Down()); });

  auto* left = new QVBoxLayout;
  left->addLayout(what);
  left->addWidget(direction);
  auto* row = new QHBoxLayout(this);
  row->addLayout(left, 1);
  row->addWidget(buttons);
}

QString TFindBaseDlg::Text() const {
  return edtText->text();
}

bool TFindBaseDlg::Down() const {
  return rbDown->isChecked();
}

void TFindBaseDlg::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  edtText->selectAll();
  edtText->setFocus();
  emit opened();
}

}  // namespace talvenor::client
