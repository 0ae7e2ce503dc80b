#pragma once
// What the tests of the desktop windows share: an application on the offscreen platform (or
// the one the test chose), a hub in a temporary folder, and the message boxes the windows
// open, read and answered the way a user would.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "client/core/data_module.h"

// fontconfig keeps what it allocates for Qt's fonts until the process ends; that is no leak
// of ours.
extern "C" inline const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// Texts in test failures as texts.
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}

namespace talvenor::client::test {

namespace fs = std::filesystem;

// The application of the whole test program; offscreen unless QT_QPA_PLATFORM says else.
inline void EnsureApplication() {
  if (qApp) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "talvenor-shell-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

// Lets the event loop run until `done` holds. The limit only keeps a broken build from
// hanging; nothing is timed.
template <typename F>
bool WaitUntil(F done) {
  return QTest::qWaitFor(done, 40000);
}

// Types text key by key, as a keyboard of any layout would (QTest knows Latin keys only).
inline void TypeText(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}

// A folder of its own for one test, removed with it.
class TTempFolder {
 public:
  TTempFolder() {
    path_ =
        fs::temp_directory_path() / ("talvenor-shell-" + std::to_string(std::random_device()()));
    fs::create_directories(path_);
  }
  ~TTempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A hub whose files live under `root`; no server until a test signs in.
inline TDMOptions HubOptions(const fs::path& root) {
  TDMOptions o;
  o.Config = {root / "TalvenorHost", root / "program", root / "VardoHost"};
  o.AutostartFolder = root / "autostart";
  o.ProgramFile = root / "program" / "talvenor-host";
  o.ClientVersion = "1.0.0.1";
  o.SecretKeyFile = root / "secret.key";
  return o;
}

// The message box the user sees now, or null.
inline QMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

struct TSeenBox {
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QString Text;
};

// Waits for a box, reads it and answers it (Yes, else OK; or No).
inline TSeenBox AnswerBox(bool yes = true) {
  QMessageBox* box = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (box = OpenBox()) != nullptr; })) << "no message box";
  if (!box) return {};
  TSeenBox seen{box->icon(), box->text()};
  QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
  if (!b) b = box->button(QMessageBox::Ok);
  b->click();
  // The box goes once its answer has been handled.
  WaitUntil([box] { return OpenBox() != box; });
  return seen;
}

}  // namespace talvenor::client::test
