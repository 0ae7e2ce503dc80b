// The viewer widget with its link, offscreen: it shows what the host's frames hold, repaints
// only the rows a frame changed, draws the remote cursor's mark, scales to fit, and turns
// mouse and key events into the host's input messages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QTest>

#include "client/remote/control/desktop_control.h"
#include "client/remote/control/ui/desktop_viewer.h"
#include "client/remote/control/ui/qt_key_map.h"
#include "client/remote/desktop/vk_codes.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/ui/watched_hint.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

using test::TFakeDesktop;
using test::TRecordingPortal;

void EnsureApplication() {
  if (qApp) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "remote-viewer-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// The rectangles of the paint events a widget gets.
class TPaintLog : public QObject {
 public:
  std::vector<QRect> Rects;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) Rects.push_back(static_cast<QPaintEvent*>(e)->rect());
    return false;
  }
};

class DesktopViewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    portal_->SetLoginUserName("admin");
    control_->SetClient(portal_);
    portal_->Start();
    link_ = std::make_shared<TPDesktopControlUI>(viewer_.Executor());
    link_->SetUserName("ivanov");
    link_->SetModule(control_);
    link_->SetControlMode(ptFullControl);
    viewer_.SetLink(link_);
    viewer_.resize(64, 48);
    viewer_.show();
    control_->Open("ivanov");
    portal_->JoinedTheirs("idesk", "ivanov");
    // The host's first frame: its whole screen.
    Paint(0, 0, 64, 48);
    capture_.CaptureAll();
    Frame("init", capture_.InitialScreen(), capture_.FullCursor());
  }
  void TearDown() override {
    link_->SetModule(nullptr);
    control_->SetClient(nullptr);
  }

  void Paint(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        desk_.Fill(x, y, x + 1, y + 1, uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40);
  }
  void Frame(const char* field, const std::string& screen, const std::string& cursor) {
    TFunction f("desk");
    if (!screen.empty()) f.Append(field, TValue::String(screen));
    if (!cursor.empty()) f.Append("cur", TValue::String(cursor));
    portal_->Data("ivanov", f);
    QCoreApplication::processEvents();
  }
  QImage Shot() { return viewer_.grab().toImage().convertToFormat(QImage::Format_RGB32); }
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const auto& s : portal_->Sent) {
      if (s.Line.rfind("to ivanov ", 0) != 0 || s.Message.Name == "desk") continue;
      std::string line = s.Message.Name;
      for (const auto& [name, value] : s.Message)
        line += " " + name + "=" +
                (value.Kind() == TValueKind::Integer ? std::to_string(value.AsInteger())
                                                     : value.TextRef());
      out.push_back(line);
    }
    return out;
  }

  std::shared_ptr<TRecordingPortal> portal_ = std::make_shared<TRecordingPortal>();
  std::shared_ptr<TPDesktopControl> control_ = std::make_shared<TPDesktopControl>();
  TFakeDesktop desk_{64, 48};
  TScreenCapture capture_{desk_, [] {
                            TCaptureSetup s;
                            s.ColorLimit = screen::rdColor32bit;
                            return s;
                          }()};
  TPDesktopViewer viewer_;
  std::shared_ptr<TPDesktopControlUI> link_;
};

TEST_F(DesktopViewer, ShowsTheHostsScreenAndRepaintsOnlyTheRowsChanged) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return link_->HaveScreen(); }, 10000));
  QImage shot = Shot();
  // (From row 10: the remote cursor's mark covers the top left corner.)
  for (int y = 10; y < 48; y += 5)
    for (int x = 0; x < 64; x += 3)
      ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, desk_.Pixel(x, y)) << x << "," << y;

  TPaintLog log;
  viewer_.installEventFilter(&log);
  QCoreApplication::processEvents();
  log.Rects.clear();
  desk_.Fill(10, 20, 30, 25, 0x11AA22);
  Frame("next", capture_.Capture(), {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Rects.empty(); }, 10000));
  QRect painted;
  for (const QRect& r : log.Rects) painted |= r;
  EXPECT_EQ(painted.top(), 20);
  EXPECT_EQ(painted.bottom(), 24);
  shot = Shot();
  EXPECT_EQ(shot.pixel(15, 22) & 0xFFFFFF, 0x11AA22u);
  viewer_.removeEventFilter(&log);
}

TEST_F(DesktopViewer, MarksTheCursorThatSomeoneElseMoves) {
  TRemoteCursorMark mark;
  mark.Style = rcm_Square;
  mark.Size = 4;
  mark.Color1 = Qt::blue;
  mark.Color2 = Qt::white;
  link_->SetMarkRemoteCursor(mark);
  desk_.PointerState.X = 30;
  desk_.PointerState.Y = 20;
  Frame("next", {}, capture_.CaptureCursor());
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Shot().pixel(30, 20) == QColor(Qt::blue).rgb(); }, 10000));
}

TEST_F(DesktopViewer, ScalesToFitAndSendsRemotePositions) {
  // Twice as wide and as high: scale 1, the right half black.
  viewer_.resize(128, 48);
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer_.Scale(), 1.0);
  EXPECT_EQ(Shot().pixel(100, 10) & 0xFFFFFF, 0u);

  // Half the size: half the scale, and a click at (10, 7) is the host's (20, 14).
  viewer_.resize(32, 24);
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer_.Scale(), 0.5);
  portal_->Clear();
  QTest::mouseMove(&viewer_, QPoint(5, 5));
  QTest::mouseClick(&viewer_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
  const std::vector<std::string> sent = Sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[sent.size() - 2], "mouse d=1 x=20 y=14");
  EXPECT_EQ(sent.back(), "mouse u=1 x=20 y=14");
}

TEST_F(DesktopViewer, KeysBecomeTheHostsKeysOrCharacters) {
  link_->SetMapKeys(true);
  struct Case {
    const char* name;
    int key;
    quint32 scan;
    QString text;
    std::string down;
  };
  const Case cases[] = {
      {"a letter types itself", Qt::Key_A, 0, "a", "key p=a k=65"},
      {"a function key is a key", Qt::Key_F5, 0, "", "key d=116"},
      {"a Cyrillic letter keeps its key's place", 0x6c6, 47, QString::fromUtf8("ж"),
       "key p=ж k=186"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal_->Clear();
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, c.scan, 0, 0, c.text);
    QApplication::sendEvent(&viewer_, &press);
    const std::vector<std::string> sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), c.down);
  }
  EXPECT_EQ(VkOfXKeyCode(38), 'A');  // evdev 30
  EXPECT_EQ(VkOfQtKey(Qt::Key_5, true), vk::kNumpad0 + 5);
}

// Natural size is one remote pixel per device pixel: a viewer of the image's size in device
// pixels draws it unscaled, at whatever pixel ratio the screen has (a second run of this test
// has QT_SCALE_FACTOR=2).
TEST_F(DesktopViewer, NaturalSizeIsOneRemotePixelPerDevicePixel) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return link_->HaveScreen(); }, 10000));
  link_->SetSmoothScale(true);  // as the session window has it: no smoothing at 1:1
  const double ratio = viewer_.devicePixelRatioF();
  viewer_.resize(qRound(64 / ratio), qRound(48 / ratio));
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(viewer_.Scale(), 1.0 / ratio);
  const QImage shot = viewer_.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(64, 48));
  for (int y = 10; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, desk_.Pixel(x, y)) << x << "," << y;
  // A remote pixel under a point of the widget.
  EXPECT_EQ(viewer_.ToRemote(QPoint(qRound(30 / ratio), qRound(20 / ratio))), QPoint(30, 20));
}

TEST(WatchedHint, NamesTheViewersOrNobody) {
  EnsureApplication();
  EXPECT_TRUE(WatchedHint({}).isEmpty());
  EXPECT_EQ(WatchedHint({"petrov", "Admin"}),
            QString::fromUtf8("Ваш рабочий стол просматривает: Admin, petrov"));
}

TEST(WatchedHint, ANoticeNamesOnlyTheNewcomers) {
  EnsureApplication();
  struct {
    std::vector<std::string> Before, Now;
    const char* Notice;
  } cases[] = {
      {{}, {"admin"}, "К вашему рабочему столу подключился администратор: admin"},
      {{"admin"}, {"ADMIN", "petrov"}, "К вашему рабочему столу подключился администратор: petrov"},
      {{"admin"}, {"admin"}, ""},
      {{"admin", "petrov"}, {"petrov"}, ""},  // one left: nothing to tell
      {{}, {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WatchedNotice(c.Before, c.Now), QString::fromUtf8(c.Notice));
}

}  // namespace
}  // namespace talvenor::remote
