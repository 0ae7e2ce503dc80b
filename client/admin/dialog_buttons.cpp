#include "client/admin/dialog_buttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QShortcut>

namespace talvenor::client {

TDialogButtons MakeDialogButtons(QDialog* dialog, const QString& accept, const QString& close,
                                 bool ctrl_enter) {
  TDialogButtons b;
  b.Box = new QDialogButtonBox(dialog);
  b.Accept = b.Box->addButton(accept, QDialogButtonBox::AcceptRole);
  b.Accept->setDefault(true);
  b.Box->addButton(close, QDialogButtonBox::RejectRole);
  // accept() and reject() are the dialog's own, which check before they close.
  QObject::connect(b.Box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(b.Box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  if (ctrl_enter) {
    b.Accept->setToolTip(QStringLiteral("Ctrl+Enter"));
    for (const QKeySequence& key :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
      QObject::connect(new QShortcut(key, dialog), &QShortcut::activated, dialog, &QDialog::accept);
  }
  return b;
}

}  // namespace talvenor::client
