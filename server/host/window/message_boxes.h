#pragma once
// The window's modal boxes: information, error and a Yes/No question, with Russian button
// texts whatever Qt translations are installed. Texts may use CR LF line breaks.

#include <string>

class QWidget;

namespace talvenor {

void InfoBox(QWidget* parent, const std::string& text);
void ErrorBox(QWidget* parent, const std::string& text);
// True when the answer is Yes.
bool AskBox(QWidget* parent, const std::string& text);

}  // namespace talvenor
