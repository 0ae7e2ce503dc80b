// Remote desktop end to end: the remote-support client of a user sharing a private Xvfb
// display, and the one of a viewer, both through the gateway of the real server program.
// What the viewer holds equals the host's screen, follows its changes and its cursor; the
// viewer's input arrives in a window on the host; what it held is released when it goes;
// and only an administrator is admitted.

#include <gtest/gtest.h>

#include <condition_variable>
#include <list>

#include "client/remote/control/screen_playback.h"
#include "client/remote/desktop/clipboard_data.h"
#include "client/remote/desktop/vk_codes.h"
#include "client/remote/host/x11/x11_desktop.h"
#include "client/remote/remote_support_client.h"
#include "common/screen_format.h"
#include "tests/fixtures/xvfb_display.h"
#include "tests/server/e2e/audit_reader.h"
#include "tests/server/e2e/portal_fixture.h"

// The X headers last: they define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/client/remote/x11_test_window.h"

namespace talvenor::test {
namespace {

using remote::TRemoteSupportClient;
using remote::TRemoteSupportOptions;
using remote::TScreenPlayback;

// A viewing window without the window: the frames played back into an image.
class TPlaybackLink : public remote::TAbsPDesktopControlUI {
 public:
  void Call_LogOut() override {}
  void Call_Error() override {}
  void Call_Open() override {
    std::lock_guard lock(mu_);
    opened_ = true;
    cv_.notify_all();
  }
  void Call_Close() override {}
  void Call_Data(const std::string& screen, const std::string& cursor) override {
    std::lock_guard lock(mu_);
    try {
      playback_.Apply(screen, cursor);
    } catch (const std::exception&) {
      ++errors_;
    }
    ++frames_;
    cv_.notify_all();
  }
  void Call_Message(int) override {}

  // Waits until `pred(playback)` holds after a frame (or at once).
  template <class F>
  bool Wait(F&& pred, std::chrono::seconds limit = 30s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(playback_); });
  }
  bool WaitOpen(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return opened_; });
  }
  int Frames() const {
    std::lock_guard lock(mu_);
    return frames_;
  }
  int Errors() const {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  TScreenPlayback playback_;
  bool opened_ = false;
  int frames_ = 0, errors_ = 0;
};

// A clipboard in memory, safe on any thread.
class TMemoryClipboard : public remote::IClipboard {
 public:
  void Read(std::function<void(std::string)> done) override { done(Content()); }
  void Write(std::string data) override {
    std::lock_guard lock(mu_);
    content_ = std::move(data);
  }
  std::string Content() const {
    std::lock_guard lock(mu_);
    return content_;
  }

 private:
  mutable std::mutex mu_;
  std::string content_;
};

std::string TextClip(const std::string& text) {
  return remote::EncodeClipboard({{"text/plain;charset=utf-8", 0, text}});
}

// The viewer's pixel at (x, y) as 0x00RRGGBB (32-bit transmitted pixels).
uint32_t Shown(const TScreenPlayback& p, int x, int y) {
  const auto& d = p.Decoder();
  const uint8_t* row = d.Pixels().data() + int64_t{d.Res().Height - 1 - y} * d.RowBytes();
  return (uint32_t(row[x * 4 + 2]) << 16) | (uint32_t(row[x * 4 + 1]) << 8) | row[x * 4];
}

// The host's screen as it is now, 0x00RRGGBB top-down.
std::vector<uint32_t> ScreenOf(Display* d, int w, int h) {
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap);
  std::vector<uint32_t> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + size_t(x)] = XGetPixel(img, x, y);
  XDestroyImage(img);
  return out;
}

bool KeyDown(Display* d, unsigned long keysym) {
  char keys[32];
  XQueryKeymap(d, keys);
  const KeyCode kc = XKeysymToKeycode(d, keysym);
  return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0;
}

unsigned ButtonMask(Display* d) {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return mask & (Button1Mask | Button2Mask | Button3Mask);
}

template <class F>
bool Eventually(F&& pred, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class DesktopE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->CreateStore();
    server_->Start();
    pins_ = std::make_shared<net::TMemoryPinStore>();
    AddStoreUsers(server_->Port(), pins_,
                  {{"boss", "pw-boss", true}, {"ivanov", "pw-ivanov", false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_FALSE(xvfb_.Name().empty()) << xvfb_.Error(); }
  void TearDown() override {
    clients_.clear();
    DrainNetwork(io_);
  }

  // A signed-in user's remote support; `share`: with this test's display as its desktop.
  TRemoteSupportClient& Client(const std::string& user, const std::string& pass, bool share,
                               std::shared_ptr<remote::IClipboard> clipboard = nullptr,
                               TAuditSink audit = nullptr) {
    TRemoteSupportOptions o;
    o.Audit = std::move(audit);
    o.Clipboard = std::move(clipboard);
    o.Io = io_.Executor();
    o.Events = net::StrandExecutor(events_.Executor());
    o.Pins = pins_;
    o.FirstContact = net::TFirstContact::Trust;
    o.RestartPause = 200ms;
    if (share) {
      o.Desktop = [name = xvfb_.Name()](std::string& why) {
        return remote::x11::OpenX11Desktop(name, why);
      };
    }
    auto& c = *clients_.emplace_back(std::make_unique<TRemoteSupportClient>(std::move(o)));
    c.Start(user, pass, "127.0.0.1", server_->Port(), 10);
    return c;
  }

  // A link of `viewer` for `host`'s desktop.
  static std::shared_ptr<TPlaybackLink> Link(TRemoteSupportClient& viewer,
                                             const std::string& host) {
    auto link = std::make_shared<TPlaybackLink>();
    link->SetUserName(host);
    link->SetModule(viewer.Control());
    return link;
  }
  // Opens the link's desktop; true once the host admitted the viewer within `limit`. The
  // request is repeated: the host may not have finished its start when the first one goes.
  static bool Open(TPlaybackLink& link, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      link.Open();
      if (link.WaitOpen(2s)) return true;
    }
    return false;
  }

  static TServerProcess* server_;
  static std::shared_ptr<net::TMemoryPinStore> pins_;
  TXvfbDisplay xvfb_;
  // The network threads go first: what they drop may still hold the events executor.
  net::TIoThreads events_{1}, io_{1};
  std::list<std::unique_ptr<TRemoteSupportClient>> clients_;
};

TServerProcess* DesktopE2E::server_ = nullptr;
std::shared_ptr<net::TMemoryPinStore> DesktopE2E::pins_;

TEST_F(DesktopE2E, TheViewerSeesTheHostsScreenAndDrivesIt) {
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  std::vector<std::vector<std::string>> told;
  std::mutex told_mu;
  const auto host_clip = std::make_shared<TMemoryClipboard>();
  const auto viewer_clip = std::make_shared<TMemoryClipboard>();
  TRemoteSupportClient& host = Client("ivanov", "pw-ivanov", true, host_clip);
  host.OnViewersChanged = [&](const std::vector<std::string>& v) {
    std::lock_guard lock(told_mu);
    told.push_back(v);
  };
  TRemoteSupportClient& viewer = Client("admin", kAdminPassword, false, viewer_clip);
  const auto link = Link(viewer, "ivanov");
  ASSERT_TRUE(Open(*link));

  // The whole screen, after the colour limit of this program's settings.
  const uint32_t mask = screen::PixelMask(screen::rdColor21bit, 4) & 0xFFFFFF;
  auto equals_screen = [&](const TScreenPlayback& p) {
    if (!p.HaveScreen() || p.Width() != 640 || p.Height() != 480) return false;
    const std::vector<uint32_t> s = ScreenOf(w.Dpy(), 640, 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (Shown(p, x, y) != (s[size_t(y) * 640 + size_t(x)] & mask)) return false;
    return true;
  };
  EXPECT_TRUE(link->Wait(equals_screen));
  EXPECT_TRUE(Eventually([&] { return host.Viewers() == std::vector<std::string>{"admin"}; }));

  // A change on the host's screen comes in the next frames; the cursor follows the pointer.
  w.Fill(10, 10, 60, 40, 0x20C040);
  EXPECT_TRUE(link->Wait([&](const TScreenPlayback& p) {
    return Shown(p, 130, 80) == (0x20C040u & mask) && Shown(p, 169, 99) == (0x20C040u & mask);
  }));
  EXPECT_TRUE(link->Wait(equals_screen));
  XWarpPointer(w.Dpy(), None, DefaultRootWindow(w.Dpy()), 0, 0, 0, 0, 400, 300);
  XSync(w.Dpy(), False);
  EXPECT_TRUE(link->Wait([](const TScreenPlayback& p) {
    return p.Cursor().X == 400 && p.Cursor().Y == 300 && p.Cursor().User.empty();
  }));

  // Mouse and keys of the viewer arrive in the window: a click at its (50, 30), typed text
  // with a character the host's layout has no key for.
  link->SendMouseMove(150, 80, 0);
  link->SendMouseDown(150, 80, 0, remote::TMouseButton::Left);
  link->SendMouseUp(150, 80, 0, remote::TMouseButton::Left);
  ASSERT_TRUE(w.WaitFor([&](const XEvent&) { return w.Presses.size() >= 2; }));
  EXPECT_EQ(w.Presses, (std::vector<std::string>{"press 1 50 30", "release 1 50 30"}));
  EXPECT_TRUE(link->Wait([](const TScreenPlayback& p) {
    return p.Cursor().X == 150 && p.Cursor().Y == 80 && p.Cursor().User == "admin";
  }));
  link->SetMapKeys(true);
  for (const auto& [key, shift, ch] : std::vector<std::tuple<uint16_t, uint8_t, char32_t>>{
           {'H', remote::vk::ssShift, U'H'}, {'I', 0, U'i'}, {remote::vk::kOem1, 0, U'ж'}}) {
    link->SendKeyDown(key, shift, ch);
    link->SendKeyUp(key, shift, ch);
  }
  EXPECT_TRUE(w.WaitText(U"Hiж")) << w.Typed.size();

  // The clipboards: the viewer's goes to the host when it takes control, the host's comes
  // back when it asks.
  viewer_clip->Write(TextClip("from the viewer"));
  link->ControlStart();
  EXPECT_TRUE(Eventually([&] { return host_clip->Content() == TextClip("from the viewer"); }));
  host_clip->Write(TextClip("from the host, ёж"));
  link->ControlStop();
  EXPECT_TRUE(Eventually([&] { return viewer_clip->Content() == TextClip("from the host, ёж"); }));

  // Shift and the left button held down when the viewer signs out are let go on the host.
  link->SetMapKeys(false);
  link->SendKeyDown(remote::vk::kShift, remote::vk::ssShift, 0);
  link->SendMouseDown(150, 80, remote::vk::ssShift, remote::TMouseButton::Left);
  ASSERT_TRUE(Eventually([&] { return KeyDown(w.Dpy(), XK_Shift_L) && ButtonMask(w.Dpy()); }));
  viewer.Stop();
  EXPECT_TRUE(
      Eventually([&] { return !KeyDown(w.Dpy(), XK_Shift_L) && ButtonMask(w.Dpy()) == 0; }));
  EXPECT_TRUE(Eventually([&] { return host.Viewers().empty(); }));
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(told_mu);
    return told.size() >= 2 && told.front() == std::vector<std::string>{"admin"} &&
           told.back().empty();
  }));
  EXPECT_EQ(link->Errors(), 0);
}

TEST_F(DesktopE2E, AnOrdinaryUserWatchesNothingAndDrivesNothingOfAnAdministrator) {
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  TRemoteSupportClient& host = Client("boss", "pw-boss", true);
  TRemoteSupportClient& ordinary = Client("ivanov", "pw-ivanov", false);
  TRemoteSupportClient& admin = Client("admin", kAdminPassword, false);

  // The ordinary user asks to watch and types into the host, as if admitted.
  const auto refused = Link(ordinary, "boss");
  ASSERT_FALSE(Open(*refused, 6s));
  for (const TFunction& f :
       {TFunction("key", {{"p", "x"}}), TFunction("mouse", {{"x", 150}, {"y", 80}, {"d", 1}}),
        TFunction("mouse", {{"x", 150}, {"y", 80}, {"u", 1}})})
    ordinary.Portal()->SendToUser("boss", f);

  // An administrator is admitted and its typing arrives after the ordinary user's messages
  // were handled: none of them did anything.
  const auto link = Link(admin, "boss");
  ASSERT_TRUE(Open(*link));
  // Input counts from the moment the host has the viewer in "desk", which the gateway
  // confirms to it a little after the viewer learns it was admitted.
  ASSERT_TRUE(Eventually([&] { return host.Viewers() == std::vector<std::string>{"admin"}; }));
  link->SetMapKeys(true);
  link->SendKeyDown('O', 0, U'o');
  link->SendKeyUp('O', 0, U'o');
  EXPECT_TRUE(w.WaitText(U"o"));
  EXPECT_EQ(w.Typed, U"o");
  EXPECT_TRUE(w.Presses.empty());
  EXPECT_EQ(refused->Frames(), 0);
  EXPECT_EQ(host.Viewers(), std::vector<std::string>{"admin"});
}

TEST_F(DesktopE2E, AHostWhoseLoginTheGatewayDroppedComesBackAfterAPause) {
  TRemoteSupportClient& host = Client("ivanov", "pw-ivanov", true);
  TRemoteSupportClient& admin = Client("admin", kAdminPassword, false);
  const auto first = Link(admin, "ivanov");
  ASSERT_TRUE(Open(*first));
  ASSERT_TRUE(Eventually([&] { return host.Viewers() == std::vector<std::string>{"admin"}; }));

  // The login is ended from outside (with its password), as when the gateway drops it: the
  // host's next call is told "Logged out", and its viewers are gone with the login.
  TGateChannel outside(io_, events_, server_->Port(), pins_);
  ASSERT_TRUE(outside.Call("LogOut", {{"user", "ivanov"}, {"pwd", "pw-ivanov"}}).Ok());
  ASSERT_TRUE(Eventually([&] { return host.Viewers().empty(); }));

  // It logs in again by itself, and an administrator can watch it again.
  const auto again = Link(admin, "ivanov");
  ASSERT_TRUE(Open(*again));
  EXPECT_TRUE(Eventually([&] { return host.Viewers() == std::vector<std::string>{"admin"}; }));
}

// The gateway's own knowledge makes the session's rows; the host tells when it was driven,
// and only after input was executed there.
TEST_F(DesktopE2E, TheSessionIsInTheAuditTrailAndDrivenOnlyAfterInput) {
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  TTestClient reporter(server_->Port(), pins_), reader(server_->Port(), pins_);
  reporter.SignIn("ivanov", "pw-ivanov");
  reader.SignIn("boss", "pw-boss");
  const size_t ended_before = AuditRows(reader, "desk.end").size();
  TRemoteSupportClient& host = Client("ivanov", "pw-ivanov", true, nullptr, ReportThrough(reporter));
  TRemoteSupportClient& viewer = Client("admin", kAdminPassword, false);
  const auto link = Link(viewer, "ivanov");
  ASSERT_TRUE(Open(*link));
  ASSERT_TRUE(link->Wait([](const TScreenPlayback& p) { return p.HaveScreen(); }));

  const std::vector<TAuditRow> started = WaitAuditRows(reader, "desk.start", 1);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started[0].Actor, "admin");
  EXPECT_EQ(started[0].Target, "ivanov");
  // Watching only: nobody drove yet.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(AuditRows(reader, "desk.driven").empty());

  link->SendMouseMove(150, 80, 0);
  link->SendMouseDown(150, 80, 0, remote::TMouseButton::Left);
  link->SendMouseUp(150, 80, 0, remote::TMouseButton::Left);
  ASSERT_TRUE(w.WaitFor([&](const XEvent&) { return w.Presses.size() >= 2; }));
  const std::vector<TAuditRow> driven = WaitAuditRows(reader, "desk.driven", 1);
  ASSERT_EQ(driven.size(), 1u);  // once per session, however much input
  EXPECT_EQ(driven[0].Actor, "admin");
  EXPECT_EQ(driven[0].Target, "ivanov");

  std::this_thread::sleep_for(1200ms);
  viewer.Stop();
  const std::vector<TAuditRow> ended = WaitAuditRows(reader, "desk.end", ended_before + 1);
  ASSERT_EQ(ended.size(), ended_before + 1);
  EXPECT_EQ(ended[0].Actor, "admin");
  EXPECT_EQ(ended[0].Target, "ivanov");
  ASSERT_EQ(ended[0].Seconds.Kind(), TValueKind::Integer);
  EXPECT_GE(ended[0].Seconds.AsInteger(), 1);
  EXPECT_LT(ended[0].Seconds.AsInteger(), 120);
  EXPECT_NE(ended[0].Details.find("длительность 00:0"), std::string::npos) << ended[0].Details;
  EXPECT_TRUE(Eventually([&] { return host.Viewers().empty(); }));
}

}  // namespace
}  // namespace talvenor::test
