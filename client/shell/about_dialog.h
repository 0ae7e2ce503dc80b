#pragma once
// The About box ("О программе"): the program's name and version, what it is, where to send
// ideas and errors, the product's site, the author's address and the help file.
// Non-blocking and application-modal; GUI thread.

#include <QDialog>

#include <functional>

namespace talvenor::client {

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  // `version`: the program's product version; `open_help`: what "Открыть справку по
  // программе" does (the same as the main window's help).
  TfrmAbout(const QString& version, std::function<void()> open_help, QWidget* parent = nullptr);
};

}  // namespace talvenor::client
