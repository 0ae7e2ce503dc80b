// The Wayland desktops on headless compositors run as desktops of their own: the wlroots
// desktop on sway, the cast desktop through mutter's API on mutter. For each: what it copies
// is the screen, a still screen costs no frames and afterwards only what changed is read;
// the pointer and the keys it injects reach a full-screen client, which shows each within
// two seconds.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "client/remote/desktop/vk_codes.h"
#include "client/remote/host/wayland/mutter_desktop.h"
#include "client/remote/host/wayland/portal_desktop.h"
#include "client/remote/host/wayland/wlr_desktop.h"
#include "platform/process.h"
#include "tests/fixtures/wayland_session.h"

namespace talvenor::remote {
namespace {

using namespace std::chrono_literals;
using test::TWaylandSession;

constexpr uint32_t kGrey = 0x404040, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// The screen as the grabs so far left it.
struct TScreenMirror {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
  void Apply(const TPixelView& v) {
    for (int y = 0; y < v.Rect.Height; ++y) {
      const uint8_t* row = v.Data + int64_t{y} * v.Stride;
      for (int x = 0; x < v.Rect.Width; ++x) {
        const uint8_t* p = row + 4 * x;
        Pixels[size_t(v.Rect.Y + y) * Width + v.Rect.X + x] =
            (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
      }
    }
  }
  uint32_t At(int x, int y) const { return Pixels[size_t(y) * Width + x]; }
};

// One desktop of each kind for the whole program, with the test client on it.
struct TDesktopUnderTest {
  std::unique_ptr<TWaylandSession> Session;
  pid_t Client = -1;
  std::string ClientOut;
  explicit TDesktopUnderTest(TWaylandSession::TKind kind)
      : Session(std::make_unique<TWaylandSession>(kind)) {}
  // Started once the first desktop is open, so that its appearing is a change to be seen.
  void StartClient() {
    if (Client > 0) return;
    ClientOut = Session->Runtime().string() + "-client.out";
    Client = platform::StartProgram({WAYLAND_TEST_CLIENT, Session->Display()}, ClientOut);
  }
  ~TDesktopUnderTest() {
    if (Client > 0) {
      ::kill(Client, SIGTERM);
      ::waitpid(Client, nullptr, 0);
      std::filesystem::remove(ClientOut);
    }
  }
  std::unique_ptr<IDesktopDevice> Open(TWaylandSession::TKind kind, std::string& why) const {
    if (kind == TWaylandSession::Sway) return wayland::OpenWlrDesktop(Session->Display(), why);
    return wayland::OpenMutterDesktop(Session->Bus(), (Session->Runtime() / "pipewire-0").string(),
                                      why);
  }
};

std::map<TWaylandSession::TKind, std::unique_ptr<TDesktopUnderTest>>& Desktops() {
  static std::map<TWaylandSession::TKind, std::unique_ptr<TDesktopUnderTest>> all;
  return all;
}

class WaylandDesktop : public ::testing::TestWithParam<TWaylandSession::TKind> {
 protected:
  static void TearDownTestSuite() { Desktops().clear(); }

  void SetUp() override {
    // Qt D-Bus runs its threads' event loops only inside an application, as in the program.
    static int argc = 1;
    static char name[] = "remote_wayland_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr
                                                                : new QCoreApplication(argc, argv);
    (void)app;
    auto& d = Desktops()[GetParam()];
    if (!d) d = std::make_unique<TDesktopUnderTest>(GetParam());
    if (d->Session->Display().empty())
      GTEST_SKIP() << "no headless compositor could start here: " << d->Session->Error();
    std::string why;
    desk_ = d->Open(GetParam(), why);
    ASSERT_TRUE(desk_) << why;
    g_ = desk_->Geometry(TCaptureArea{});
    ASSERT_FALSE(g_.Area.Empty());
    mirror_.Width = g_.Area.Width;
    mirror_.Height = g_.Area.Height;
    mirror_.Pixels.assign(size_t(g_.Area.Width) * g_.Area.Height, 0);
    TPixelView v;
    ASSERT_EQ(desk_->Grab(g_, true, v), TGrabResult::Grabbed);
    mirror_.Apply(v);
    d->StartClient();
    // The client fills the screen once the compositor has shown it (the first time may take
    // a few seconds while the compositor starts up). Headless mutter paints nothing more for
    // the first cast of its life until some input comes (the frame clock of its virtual
    // monitor stalls); moves far from the client's test points wake it.
    bool shown = false;
    for (int i = 0; i < 20 && !shown; ++i) {
      desk_->MovePointer(1270 - i % 2, 790);
      shown = WaitFor(
          640, 400, [](uint32_t c) { return c == kGrey || c == kRed || c == kGreen || c == kBlue; },
          500ms);
    }
    ASSERT_TRUE(shown) << "the test client never showed";
  }

  // Grabs until the pixel satisfies `ok`, at most `within`.
  template <class F>
  bool WaitFor(int x, int y, F ok, std::chrono::milliseconds within = 2s) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      TPixelView v;
      const TGrabResult r = desk_->Grab(g_, false, v);
      if (r == TGrabResult::Failed) return false;
      if (r == TGrabResult::Grabbed) {
        mirror_.Apply(v);
        last_ = v.Rect;
      }
      if (ok(mirror_.At(x, y))) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool WaitForColour(int x, int y, uint32_t rgb) {
    return WaitFor(x, y, [rgb](uint32_t c) { return c == rgb; });
  }

  std::unique_ptr<IDesktopDevice> desk_;
  TDeviceGeometry g_;
  TScreenMirror mirror_;
  TScreenRect last_;
};

TEST_P(WaylandDesktop, CopiesTheScreenAndThenOnlyWhatChanged) {
  EXPECT_EQ(g_.Area, (TScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(g_.Bits, 32);
  TCaptureArea corner;
  corner.FullScreen = false;
  corner.Rect = {1200, 700, 200, 200};
  EXPECT_EQ(desk_->Geometry(corner).Area, (TScreenRect{1200, 700, 80, 100}));

  // Nothing moves: no grab has anything, for half a second.
  // The pointer near where it will go, and then a quiet moment.
  desk_->MovePointer(360, 260);
  ASSERT_TRUE(WaitForColour(352, 252, kWhite));
  TPixelView v;
  auto quiet_since = std::chrono::steady_clock::now();
  const auto give_up = quiet_since + 3s;
  while (std::chrono::steady_clock::now() - quiet_since < 300ms) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the screen never became still";
    if (desk_->Grab(g_, false, v) == TGrabResult::Grabbed) {
      mirror_.Apply(v);
      quiet_since = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(10ms);
  }
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(desk_->Grab(g_, false, v), TGrabResult::Unchanged) << "grab " << i;
    std::this_thread::sleep_for(10ms);
  }

  // The client draws its square where the pointer went; only about that much is read.
  desk_->MovePointer(400, 300);
  ASSERT_TRUE(WaitForColour(392, 292, kWhite));
  EXPECT_EQ(mirror_.At(380, 280), kGrey);
  EXPECT_LT(int64_t{last_.Width} * last_.Height, 1280 * 800 / 4) << "the whole screen was read";
  EXPECT_EQ(desk_->Pointer().X, 400);
  EXPECT_EQ(desk_->Pointer().Y, 300);

  // A full grab hands out the whole screen as it is now.
  ASSERT_EQ(desk_->Grab(g_, true, v), TGrabResult::Grabbed);
  EXPECT_EQ(v.Rect, (TScreenRect{0, 0, 1280, 800}));
  mirror_.Apply(v);
  EXPECT_EQ(mirror_.At(392, 292), kWhite);
}

TEST_P(WaylandDesktop, KeysAndTypedCharactersReachTheFocusedClient) {
  // A headless seat has no keyboard until the first injected key makes one (mutter makes
  // its virtual keyboard then); the client binds it on that notice, after the key.
  ASSERT_TRUE(desk_->Key(vk::kShift, true));
  ASSERT_TRUE(desk_->Key(vk::kShift, false));
  std::this_thread::sleep_for(300ms);
  struct {
    uint16_t Vk;
    uint32_t Colour;
  } keys[] = {{vk::kA + ('R' - 'A'), kRed}, {vk::kA + ('G' - 'A'), kGreen}, {vk::kA + ('B' - 'A'), kBlue}};
  for (const auto& k : keys) {
    ASSERT_TRUE(desk_->Key(k.Vk, true));
    ASSERT_TRUE(desk_->Key(k.Vk, false));
    EXPECT_TRUE(WaitForColour(1000, 700, k.Colour)) << "key " << k.Vk;
  }
  // Typed: a capital needs Shift, which is down only while it is typed.
  ASSERT_TRUE(desk_->TypeChar(U'R'));
  EXPECT_TRUE(WaitForColour(1000, 700, kRed));
  ASSERT_TRUE(desk_->TypeChar(U'g'));
  EXPECT_TRUE(WaitForColour(1000, 700, kGreen));
  // Shift held by a viewer stays held until the keyboard is reset, and then lets go.
  ASSERT_TRUE(desk_->Key(vk::kShift, true));
  desk_->ResetKeyboard();
  ASSERT_TRUE(desk_->Key(vk::kA + ('B' - 'A'), true));
  ASSERT_TRUE(desk_->Key(vk::kA + ('B' - 'A'), false));
  EXPECT_TRUE(WaitForColour(1000, 700, kBlue));
}

// The portal on mutter with xdg-desktop-portal-gnome: its dialog is answered by this test
// through mutter's own API, as the user would at the keyboard.
class PortalDesktop : public WaylandDesktop {
 protected:
  void SetUp() override {
    WaylandDesktop::SetUp();  // the mutter desktop (the user's hands) and the test client
    if (IsSkipped() || HasFatalFailure()) return;
    options_.Bus = Desktops()[TWaylandSession::Mutter]->Session->Bus();
    token_ = Desktops()[TWaylandSession::Mutter]->Session->Runtime().string() + "-token";
  }
  void TearDown() override { std::filesystem::remove(token_); }

  // Opens the portal desktop and waits until the dialog is up.
  std::unique_ptr<IDesktopDevice> Ask(bool control) {
    options_.Control = control;
    options_.RestoreTokenFile = token_;
    std::string why;
    auto portal = wayland::OpenPortalDesktop(options_, why);
    EXPECT_TRUE(portal) << why;
    return portal;
  }
  // Places in xdg-desktop-portal-gnome's dialog on the 1280 × 800 screen.
  static constexpr int kShareX = 852, kShareY = 272;    // "Share"
  static constexpr int kCancelX = 430, kCancelY = 272;  // "Cancel"
  static constexpr int kAllowX = 828, kAllowY = 472;    // "Allow remote interaction"
  static constexpr int kMonitorX = 640, kMonitorY = 426;  // the monitor (screen cast only)
  static constexpr int kBodyX = 640, kBodyY = 330;        // the dialog's light body

  void Click(int x, int y) {
    desk_->MovePointer(x, y);
    std::this_thread::sleep_for(100ms);
    desk_->Button(TMouseButton::Left, true);
    desk_->Button(TMouseButton::Left, false);
    std::this_thread::sleep_for(100ms);
  }

  // Waits for the dialog, clicks `clicks` in it as the user, and waits until the portal's
  // answer is no longer "asking". Without clicks, only the waiting.
  TDeviceConsent Answer(IDesktopDevice& portal, std::vector<std::pair<int, int>> clicks) {
    TDeviceConsent c = portal.Consent();  // asks, when not yet asked
    if (!clicks.empty()) {
      EXPECT_TRUE(WaitFor(kBodyX, kBodyY, [](uint32_t c) { return (c & 0xFF) > 0xE0; }, 10s))
          << "no dialog";
      std::this_thread::sleep_for(500ms);  // its opening animation
      for (const auto& [x, y] : clicks) Click(x, y);
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (c == TDeviceConsent::Asking && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
      c = portal.Consent();
    }
    return c;
  }

  wayland::TPortalOptions options_;
  std::string token_;
};

TEST_P(PortalDesktop, TheUsersYesSharesTheDesktopAndNoRefusesIt) {
  auto portal = Ask(true);
  ASSERT_TRUE(portal);
  EXPECT_EQ(portal->Consent(), TDeviceConsent::Asking);
  EXPECT_TRUE(portal->Geometry(TCaptureArea{}).Area.Empty()) << "shared before the user said yes";
  ASSERT_EQ(Answer(*portal, {{kAllowX, kAllowY}, {kShareX, kShareY}}), TDeviceConsent::Granted);
  const TDeviceGeometry g = portal->Geometry(TCaptureArea{});
  ASSERT_EQ(g.Area, (TScreenRect{0, 0, 1280, 800}));
  // Its keys reach the client, which the portal's frames show.
  desk_.reset();
  desk_ = std::move(portal);
  g_ = g;
  TPixelView v;
  ASSERT_EQ(desk_->Grab(g_, true, v), TGrabResult::Grabbed);
  mirror_.Apply(v);
  // The dialog took the focus; a click through the portal gives it back to the client.
  Click(900, 600);
  ASSERT_TRUE(WaitForColour(892, 592, kWhite));
  // As on the other desktops: the first key of a new virtual keyboard makes it (headless).
  desk_->Key(vk::kShift, true);
  desk_->Key(vk::kShift, false);
  std::this_thread::sleep_for(300ms);
  for (uint16_t key : {uint16_t(vk::kA + ('R' - 'A')), uint16_t(vk::kA + ('B' - 'A'))}) {
    EXPECT_TRUE(desk_->Key(key, true));
    EXPECT_TRUE(desk_->Key(key, false));
    EXPECT_TRUE(WaitForColour(1000, 700, key == vk::kA + ('R' - 'A') ? kRed : kBlue));
  }
}

TEST_P(PortalDesktop, TheUsersNoIsARefusal) {
  auto portal = Ask(true);
  ASSERT_TRUE(portal);
  ASSERT_EQ(Answer(*portal, {{kCancelX, kCancelY}}), TDeviceConsent::Refused);
  EXPECT_TRUE(portal->Geometry(TCaptureArea{}).Area.Empty());
}

TEST_P(PortalDesktop, AScreenCastOnceAllowedIsNotAskedForAgain) {
  {
    auto first = Ask(false);
    ASSERT_TRUE(first);
    ASSERT_EQ(Answer(*first, {{kMonitorX, kMonitorY}, {kShareX, kShareY}}), TDeviceConsent::Granted);
  }
  std::ifstream in(token_);
  std::string token;
  std::getline(in, token);
  ASSERT_FALSE(token.empty()) << "no restore token kept";
  auto second = Ask(false);
  ASSERT_TRUE(second);
  EXPECT_EQ(Answer(*second, {}), TDeviceConsent::Granted) << "asked again";
  EXPECT_FALSE(second->Geometry(TCaptureArea{}).Area.Empty());
}

INSTANTIATE_TEST_SUITE_P(Mutter, PortalDesktop, ::testing::Values(TWaylandSession::Mutter),
                         [](const auto&) { return "Gnome"; });

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDesktop,
                         ::testing::Values(TWaylandSession::Sway, TWaylandSession::Mutter),
                         [](const auto& info) {
                           return info.param == TWaylandSession::Sway ? "Sway" : "Mutter";
                         });

}  // namespace
}  // namespace talvenor::remote
