// The administrator's side of a session, offscreen, with a portal client that records: the
// settings dialog before the request, the window a host's admission opens (sized to the
// remote screen, showing it), its captions as the session ends, its keys, closing with the
// wallpaper hidden, and the word when no host answers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <filesystem>

#include "client/remote/control/desktop_control.h"
#include "client/remote/control/ui/desktop_viewer.h"
#include "client/remote/control_host_settings.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/ui/control_host_settings_dialog.h"
#include "client/remote/ui/control_host_window.h"
#include "client/remote/ui/control_sessions.h"
#include "client/remote/ui/watch_request_box.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

using test::TFakeDesktop;
using test::TRecordingPortal;

void EnsureApplication() {
  if (qApp) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "control-host-window-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Answers the next modal dialog: OK or its close button.
void AnswerDialog(bool ok) {
  QTimer::singleShot(0, [ok] {
    auto* dialog = qobject_cast<TfrmControlHostSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    (ok ? dialog->btnOK : dialog->btnClose)->click();
  });
}

class ControlHostWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ini_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("ConfigHost-") + info->name() + "-" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(ini_);
    portal_->SetLoginUserName("admin");
    control_->SetClient(portal_);
    portal_->Start();
    sessions_ = std::make_unique<TControlSessions>(
        control_,
        [](net::TTask task) {
          QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        },
        ini_);
  }
  void TearDown() override {
    sessions_.reset();
    control_->SetClient(nullptr);
    std::filesystem::remove(ini_);
  }

  // Asks for ivanov's desktop, the host admits and sends its first frame: the window.
  TfrmControlHost* Open() {
    AnswerDialog(true);
    EXPECT_TRUE(sessions_->Ask("ivanov"));
    portal_->JoinedTheirs("idesk", "ivanov");
    desk_.Fill(0, 0, 320, 200, 0x203040);
    desk_.Fill(100, 50, 200, 150, 0xE08010);
    capture_.CaptureAll();
    Frame("init", capture_.InitialScreen(), capture_.FullCursor());
    TfrmControlHost* w = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (w = sessions_->Window("ivanov")) && w->Link()->HaveScreen(); }, 10000));
    QCoreApplication::processEvents();
    return w;
  }
  void Frame(const char* field, const std::string& screen, const std::string& cursor) {
    TFunction f("desk");
    if (!screen.empty()) f.Append(field, TValue::String(screen));
    if (!cursor.empty()) f.Append("cur", TValue::String(cursor));
    portal_->Data("ivanov", f);
    QCoreApplication::processEvents();
  }
  // The messages to ivanov's host since the last Clear, as "name field=value ...".
  std::vector<std::string> Sent(const std::string& only = {}) {
    std::vector<std::string> out;
    for (const TFunction& m : portal_->To("to ivanov")) {
      if (!only.empty() && m.Name != only) continue;
      std::string line = m.Name;
      for (const auto& [name, value] : m)
        line += " " + name + "=" +
                (value.Kind() == TValueKind::Integer   ? std::to_string(value.AsInteger())
                 : value.Kind() == TValueKind::Boolean ? (value.AsBoolean() ? "1" : "0")
                                                       : value.TextRef());
      out.push_back(line);
    }
    return out;
  }
  void Key(QWidget* w, QEvent::Type type, int key) {
    QKeyEvent e(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }

  std::filesystem::path ini_;
  std::shared_ptr<TRecordingPortal> portal_ = std::make_shared<TRecordingPortal>();
  std::shared_ptr<TPDesktopControl> control_ = std::make_shared<TPDesktopControl>();
  std::unique_ptr<TControlSessions> sessions_;
  TFakeDesktop desk_{320, 200};
  TScreenCapture capture_{desk_, [] {
                            TCaptureSetup s;
                            s.ColorLimit = screen::rdColor32bit;
                            return s;
                          }()};
};

TEST_F(ControlHostWindow, CancellingTheDialogSendsAndSavesNothing) {
  AnswerDialog(false);
  EXPECT_FALSE(sessions_->Ask("ivanov"));
  EXPECT_TRUE(portal_->Sent.empty());
  EXPECT_FALSE(std::filesystem::exists(ini_));
  // And a host that joins anyway opens nothing: it was not asked.
  portal_->JoinedTheirs("idesk", "ivanov");
  QCoreApplication::processEvents();
  EXPECT_EQ(sessions_->Window("ivanov"), nullptr);
}

TEST_F(ControlHostWindow, AnAdmittedHostOpensAWindowSizedToItsScreen) {
  TfrmControlHost* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(std::filesystem::exists(ini_));  // confirmed settings are kept
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Удаленное управление (ivanov)"));
  // The request, then the stored settings in one "chgdesk".
  EXPECT_EQ(Sent("desk"), std::vector<std::string>{"desk"});
  EXPECT_EQ(Sent("chgdesk"),
            std::vector<std::string>{"chgdesk frame=3 color=7 colorlow=0 layered=1"});
  // The client area takes the remote size, centred on the screen.
  const QRect avail = w->screen()->availableGeometry();
  EXPECT_EQ(w->geometry().size(), QSize(320, 200));
  EXPECT_EQ(w->geometry().center(), avail.center());
  // The viewer shows the remote screen one to one.
  const QImage shot = w->pImage->grab().toImage();
  EXPECT_EQ(w->pImage->size(), QSize(320, 200));
  EXPECT_EQ(shot.pixel(150, 100) & 0xFFFFFF, 0xE08010u);
  EXPECT_EQ(shot.pixel(300, 180) & 0xFFFFFF, 0x203040u);
  // A second way in brings this window forward instead of asking again.
  portal_->Clear();
  EXPECT_TRUE(sessions_->Ask("IVANOV"));
  EXPECT_TRUE(portal_->Sent.empty());
}

TEST_F(ControlHostWindow, TheCaptionTellsHowTheSessionEnded) {
  TfrmControlHost* w = Open();
  ASSERT_NE(w, nullptr);
  portal_->LeftTheirs("desk", "ivanov");  // never joined "desk": "idesk" ends it
  portal_->LeftTheirs("idesk", "ivanov");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->windowTitle().endsWith(" - Закрыт HOST"); }, 5000));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Удаленное управление (ivanov) - Закрыт HOST"));
  control_->HandleError("dropped");
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->windowTitle().endsWith(" - Отсоединен"); }, 5000));
  // A log-out of the portal closes it.
  QPointer<TfrmControlHost> alive(w);
  control_->HandleLogOut();
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  EXPECT_EQ(sessions_->Window("ivanov"), nullptr);
}

TEST_F(ControlHostWindow, ViewKeysStayHereAndHeldKeysAreLetGo) {
  TfrmControlHost* w = Open();
  ASSERT_NE(w, nullptr);
  portal_->Clear();
  // Win+W: full screen at natural size; neither key reaches the host as a key.
  Key(w->pImage, QEvent::KeyPress, Qt::Key_Super_L);
  Key(w->pImage, QEvent::KeyPress, Qt::Key_W);
  Key(w->pImage, QEvent::KeyRelease, Qt::Key_W);
  Key(w->pImage, QEvent::KeyRelease, Qt::Key_Super_L);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->View(), (TSessionView{true, false}));
  EXPECT_TRUE(w->isFullScreen());
  EXPECT_TRUE(Sent("key").empty());
  // Win+S: a remote screen smaller than this one goes back to a scaled window.
  Key(w->pImage, QEvent::KeyPress, Qt::Key_Super_R);
  Key(w->pImage, QEvent::KeyPress, Qt::Key_S);
  Key(w->pImage, QEvent::KeyRelease, Qt::Key_S);
  Key(w->pImage, QEvent::KeyRelease, Qt::Key_Super_R);
  QCoreApplication::processEvents();
  EXPECT_EQ(w->View(), (TSessionView{false, true}));
  EXPECT_TRUE(Sent("key").empty());

  // A Shift held when the window goes: its key-up reaches the host.
  Key(w->pImage, QEvent::KeyPress, Qt::Key_Shift);
  ASSERT_EQ(Sent("key"), std::vector<std::string>{"key d=16"});
  w->hide();
  EXPECT_EQ(Sent("key"), (std::vector<std::string>{"key d=16", "key u=16"}));

  // View only: nothing is sent.
  w->show();
  portal_->Clear();
  w->Link()->SetControlMode(ptNoControl);
  Key(w->pImage, QEvent::KeyPress, Qt::Key_F5);
  Key(w->pImage, QEvent::KeyRelease, Qt::Key_F5);
  EXPECT_TRUE(Sent("key").empty());
}

TEST_F(ControlHostWindow, ClosingShowsAHiddenWallpaperFirst) {
  TfrmControlHost* w = Open();
  ASSERT_NE(w, nullptr);
  w->btnWallpaper->click();
  EXPECT_FALSE(w->btnWallpaper->isChecked());
  EXPECT_EQ(w->btnWallpaper->toolTip(), QStringLiteral("Показывать обои на удаленной машине"));
  portal_->Clear();
  QPointer<TfrmControlHost> alive(w);
  w->btnCloseConnection->click();
  // "SDESK" before the groups are left.
  ASSERT_GE(portal_->Sent.size(), 3u);
  EXPECT_EQ(portal_->Sent[0].Line, "to ivanov key");
  EXPECT_EQ(portal_->Sent[0].Message.Find("s")->TextRef(), "SDESK");
  EXPECT_EQ(portal_->Sent[1].Line, "t desk ivanov");
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  EXPECT_EQ(control_->UI("ivanov"), nullptr);
}

TEST_F(ControlHostWindow, AnUnansweredRequestIsNotSilent) {
  sessions_->NoAnswerDelay = std::chrono::milliseconds(50);
  QSignalSpy told(sessions_.get(), &TControlSessions::notAnswered);
  AnswerDialog(true);
  ASSERT_TRUE(sessions_->Ask("petrov"));
  ASSERT_TRUE(told.wait(5000));
  EXPECT_EQ(told.at(0).at(0).toString(), QStringLiteral("petrov"));
  QMessageBox* box = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("NoAnswerNotice")) box = qobject_cast<QMessageBox*>(w);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QStringLiteral("petrov")));
  box->close();

  // An answer in time says nothing.
  told.clear();
  sessions_->NoAnswerDelay = std::chrono::milliseconds(300);
  Open();
  QTest::qWait(500);
  EXPECT_EQ(told.count(), 0);
}

TEST_F(ControlHostWindow, ARefusalIsToldAndEndsTheWait) {
  sessions_->NoAnswerDelay = std::chrono::milliseconds(300);
  QSignalSpy refused(sessions_.get(), &TControlSessions::refused);
  QSignalSpy told(sessions_.get(), &TControlSessions::notAnswered);
  AnswerDialog(true);
  ASSERT_TRUE(sessions_->Ask("ivanov"));
  portal_->Data("ivanov", TFunction("deskno"));
  ASSERT_TRUE(refused.wait(5000));
  EXPECT_EQ(refused.at(0).at(0).toString(), QStringLiteral("ivanov"));
  QMessageBox* box = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("RefusedNotice")) box = qobject_cast<QMessageBox*>(w);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains(QStringLiteral("ivanov")));
  box->close();
  QTest::qWait(500);
  EXPECT_EQ(told.count(), 0);  // no "no answer" after the answer
}

// The user's desktop asks him in its own dialog (the desktop portal): the administrator is
// told so, his request waits past the usual time, and the user's no closes the notice and
// is told in the host's words.
TEST_F(ControlHostWindow, WhileTheUsersDesktopAsksHimTheAdministratorIsToldAndWaits) {
  sessions_->NoAnswerDelay = std::chrono::milliseconds(400);
  QSignalSpy refused(sessions_.get(), &TControlSessions::refused);
  QSignalSpy told(sessions_.get(), &TControlSessions::notAnswered);
  AnswerDialog(true);
  ASSERT_TRUE(sessions_->Ask("ivanov"));
  auto find = [](const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String(name) && w->isVisible())
        return qobject_cast<QMessageBox*>(w);
    return static_cast<QMessageBox*>(nullptr);
  };
  for (int i = 0; i < 3; ++i) {  // the host says so again while the dialog is open
    portal_->Data("ivanov", TFunction("deskask"));
    QTest::qWait(250);
  }
  QMessageBox* asking = find("AskingNotice");
  ASSERT_NE(asking, nullptr);
  EXPECT_TRUE(asking->text().contains(QStringLiteral("ivanov")));
  EXPECT_EQ(told.count(), 0) << "told \"no answer\" while the user was being asked";

  TFunction no("deskno");
  no.Append("s", TValue::Text("Пользователь отклонил запрос на доступ к рабочему столу."));
  portal_->Data("ivanov", std::move(no));
  ASSERT_TRUE(refused.wait(5000));
  QTest::qWait(50);
  EXPECT_EQ(find("AskingNotice"), nullptr);
  QMessageBox* box = find("RefusedNotice");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Пользователь отклонил запрос на доступ к рабочему столу."));
  box->close();
}

// The user's question: each way of closing it answers once.
TEST(WatchRequestBox, EveryWayOutAnswersOnce) {
  EnsureApplication();
  auto find = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("WatchRequest") && w->isVisible())
        return qobject_cast<QMessageBox*>(w);
    return static_cast<QMessageBox*>(nullptr);
  };
  struct {
    const char* Name;
    std::function<void(QMessageBox*)> Close;
    bool Yes;
  } cases[] = {
      {"Разрешить", [](QMessageBox* b) { b->buttons()[0]->click(); }, true},
      {"Отказать", [](QMessageBox* b) { b->buttons()[1]->click(); }, false},
      {"closed", [](QMessageBox* b) { b->close(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<bool> answers;
    AskToWatch("admin", [&](bool yes) { answers.push_back(yes); });
    QMessageBox* box = find();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QStringLiteral("admin")));
    c.Close(box);
    QTest::qWait(50);
    EXPECT_EQ(answers, std::vector<bool>{c.Yes});
    EXPECT_EQ(find(), nullptr);
  }
}

TEST(ControlHostSettingsDialog, ListsInTheirOrderAndALeastSize) {
  EnsureApplication();
  TfrmControlHostSettings d;
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Настройки"));
  EXPECT_GE(d.width(), 317);
  EXPECT_GE(d.height(), 167);
  ASSERT_EQ(d.cbFramePerSec->count(), 21);
  EXPECT_EQ(d.cbFramePerSec->itemText(3), QStringLiteral("25 Frames per second"));
  EXPECT_EQ(d.cbFramePerSec->itemText(20), QStringLiteral("500 ms delay per Frame"));
  ASSERT_EQ(d.cbColor->count(), 10);
  EXPECT_EQ(d.cbColor->itemText(7), QStringLiteral("18 bit = 262.144 colors"));
  EXPECT_EQ(d.Settings(), TControlHostSettings{});
  d.SetSettings({0, 20, 9, false});
  EXPECT_EQ(d.cbMode->currentText(), QStringLiteral("Только просмотр"));
  EXPECT_EQ(d.Settings(), (TControlHostSettings{0, 20, 9, false}));
}

}  // namespace
}  // namespace talvenor::remote
