#pragma once
// The button row of the administration dialogs: the accepting button (the default, and with
// `ctrl_enter` also Ctrl+Enter from any box, memos included) and the closing one (and
// Escape), wired to the dialog's accept() and reject(). GUI thread.

#include <QString>

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace talvenor::client {

struct TDialogButtons {
  QDialogButtonBox* Box = nullptr;
  QPushButton* Accept = nullptr;
};

TDialogButtons MakeDialogButtons(QDialog* dialog, const QString& accept, const QString& close,
                                 bool ctrl_enter);

}  // namespace talvenor::client
