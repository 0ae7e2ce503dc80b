#pragma once
// The client's message boxes: error (with a beep), information and a Yes/No question, titled
// "Talvenor Host", with Russian button texts whatever Qt translations are installed. A box
// opens application-modal and returns at once; it deletes itself when answered, so that
// nothing waits in a nested event loop while the hub's replies keep arriving. Texts may use
// CR LF line breaks. GUI thread.

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace talvenor::client {

QMessageBox* ErrorBox(QWidget* parent, const QString& text);
QMessageBox* InformationBox(QWidget* parent, const QString& text);
// `answer` gets true for Yes; closing the box counts as No.
QMessageBox* AskBox(QWidget* parent, const QString& text, std::function<void(bool yes)> answer);

}  // namespace talvenor::client
