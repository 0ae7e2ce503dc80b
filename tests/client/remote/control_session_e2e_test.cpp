// A remote-control session as an administrator starts it: two real talvenor-host programs,
// each on a private Xvfb display, against the real server. "-control LOGIN" opens the settings
// dialog and then the session window, whose image is the host's screen; the keyboard is
// grabbed while the pointer is over it and let go by Ctrl+Alt; the host's end shows in the
// caption. A user who puts the administrator into its "idesk" unasked opens nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "client/remote/remote_support_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"
#include "net/tls.h"
#include "platform/process.h"
#include "tests/fixtures/xvfb_display.h"
#include "tests/server/e2e/portal_fixture.h"
#include "tests/server/e2e/server_process.h"

// The X headers last: they define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "tests/client/remote/x11_test_window.h"

namespace talvenor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class F>
bool Eventually(F&& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// xdotool on a display; its output, empty when it failed.
std::string Xdotool(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> argv = {"env", "DISPLAY=" + display, "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const platform::TProcessResult r = platform::RunProgram(argv);
  return r.ExitCode == 0 ? r.Output : std::string();
}

// The first visible window whose title matches `title`; 0 when there is none.
unsigned long FindWindow(const std::string& display, const std::string& title) {
  const std::string out = Xdotool(display, {"search", "--onlyvisible", "--name", title});
  return out.empty() ? 0 : std::stoul(out);
}

// Whether another client holds the keyboard of the display: our own grab is refused then.
bool KeyboardGrabbedElsewhere(Display* d) {
  const int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync,
                              CurrentTime);
  if (r == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
  XSync(d, False);
  return r == AlreadyGrabbed;
}

uint32_t PixelAt(Display* d, Window w, int x, int y) {
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0xFFFFFFFF;
  const uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

class ControlSessionE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TServerProcess;
    server_->SetSetting("Settings", "UseLog", "1");
    server_->CreateStore();
    server_->Start();
    AddStoreUsers(server_->Port(), std::make_shared<net::TMemoryPinStore>(),
                  {{"boss", "pw-boss", true},
                   {"ivanov", "pw-ivanov", false},
                   {"petrov", "pw-petrov", false}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (host_x_.Name().empty() || admin_x_.Name().empty()) GTEST_SKIP() << host_x_.Error();
    root_ = fs::temp_directory_path() /
            ("talvenor-control-e2e-" + std::to_string(std::random_device()()));
  }
  void TearDown() override {
    for (pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The real program for `login` on `display`, signing in by itself.
  pid_t StartHost(const std::string& login, const std::string& password,
                  const std::string& display, std::vector<std::string> args = {}) {
    const fs::path home = root_ / login;
    fs::create_directories(home / "config" / "TalvenorHost");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    net::TFilePinStore(home / "config" / "talvenor" / "pins")
        .Save("127.0.0.1:" + std::to_string(server_->Port()),
              net::CertificateFingerprint(server_->Home() / net::kCertFileName));
    std::ofstream(home / "config" / "TalvenorHost" / "ConfigHost.ini")
        << "[Server]\nHost=127.0.0.1\nPort=" << server_->Port() << "\nUserName=" << login
        << "\nPassword=" << password << "\n[Settings]\nAutoLogin=1\nStartWithWindows=0\n";
    args.insert(args.begin(),
                (fs::path(TALVENOR_BINARY_DIR) / "client" / "app" / "talvenor-host").string());
    const pid_t pid = platform::StartProgram(
        args, home / "host.out",
        {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "WAYLAND_DISPLAY=",
         "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_STATE_HOME=" + (home / "state").string(),
         "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "ASAN_OPTIONS=detect_leaks=0"});
    pids_.push_back(pid);
    return pid;
  }
  std::string Output(const std::string& login) const {
    return TServerProcess::Slurp(root_ / login / "host.out");
  }
  // Whether the server's log shows `login`'s remote support offering its desktop.
  static bool Offers(const std::string& login) {
    std::string all;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(server_->Home() / "LOG", ec))
      all += TServerProcess::Slurp(f.path());
    return std::regex_search(all, std::regex(login + " \\[[^\\]]*\\]: HOST START"));
  }

  static TServerProcess* server_;
  TXvfbDisplay host_x_{"640x480x24"};
  TXvfbDisplay admin_x_{"1024x768x24"};
  fs::path root_;
  std::vector<pid_t> pids_;
};

TServerProcess* ControlSessionE2E::server_ = nullptr;

TEST_F(ControlSessionE2E, ControlSwitchOpensTheHostsScreenAndTheGrabHasAWayOut) {
  const pid_t ivanov = StartHost("ivanov", "pw-ivanov", host_x_.Name());
  ASSERT_TRUE(Eventually([] { return Offers("ivanov"); }, 40s)) << Output("ivanov");
  // Above the program's window, in colours that 18-bit transmission keeps exactly; the
  // pointer out of the way (its mark is drawn over the image).
  TX11TestWindow mark(host_x_.Name(), 100, 200, 240, 120, 0xF04020);
  ASSERT_TRUE(mark.Ok());
  XWarpPointer(mark.Dpy(), 0, DefaultRootWindow(mark.Dpy()), 0, 0, 0, 0, 639, 479);
  XSync(mark.Dpy(), False);
  StartHost("boss", "pw-boss", admin_x_.Name(), {"-control", "ivanov"});

  // The settings first; OK is the default button.
  unsigned long dialog = 0;
  ASSERT_TRUE(Eventually([&] { return (dialog = FindWindow(admin_x_.Name(), "^Настройки$")); },
                         40s))
      << Output("boss");
  Xdotool(admin_x_.Name(), {"windowfocus", "--sync", std::to_string(dialog)});
  Xdotool(admin_x_.Name(), {"key", "Return"});

  const std::string title = "^Удаленное управление .ivanov.$";
  unsigned long window = 0;
  ASSERT_TRUE(Eventually([&] { return (window = FindWindow(admin_x_.Name(), title)); }))
      << Output("boss");

  // Its image is the host's screen, one to one (below the tool bar at the top).
  Display* admin = XOpenDisplay(admin_x_.Name().c_str());
  ASSERT_NE(admin, nullptr);
  auto matches = [&] {
    for (int y = 60; y < 480; y += 30)
      for (int x = 5; x < 640; x += 35)
        if ((PixelAt(admin, window, x, y) & 0xFCFCFC) !=
            (PixelAt(mark.Dpy(), DefaultRootWindow(mark.Dpy()), x, y) & 0xFCFCFC))
          return false;
    return true;
  };
  EXPECT_TRUE(Eventually(matches)) << Output("boss");
  EXPECT_EQ(PixelAt(admin, window, 150, 250), 0xF04020u);

  // The pointer over the viewer of the active window: the keyboard is the remote desktop's.
  Xdotool(admin_x_.Name(), {"mousemove", "--window", std::to_string(window), "320", "300"});
  Xdotool(admin_x_.Name(), {"windowfocus", "--sync", std::to_string(window)});
  EXPECT_TRUE(Eventually([&] { return KeyboardGrabbedElsewhere(admin); }, 10s))
      << Output("boss");
  // Ctrl+Alt alone gives it back; the host is left with nothing held.
  Xdotool(admin_x_.Name(), {"key", "ctrl+alt"});
  EXPECT_TRUE(Eventually([&] { return !KeyboardGrabbedElsewhere(admin); }, 10s));
  auto held = [&](unsigned long keysym) {
    char keys[32];
    XQueryKeymap(mark.Dpy(), keys);
    const KeyCode kc = XKeysymToKeycode(mark.Dpy(), keysym);
    return kc != 0 && (keys[kc / 8] & (1 << (kc % 8))) != 0;
  };
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(held(XK_Control_L));
  EXPECT_FALSE(held(XK_Alt_L));

  // The host's program ends: the window stays and says so.
  ::kill(ivanov, SIGTERM);
  EXPECT_TRUE(Eventually(
      [&] { return FindWindow(admin_x_.Name(), "^Удаленное управление .ivanov. - ") != 0; }))
      << Output("boss");
  EXPECT_NE(FindWindow(admin_x_.Name(), "^Удаленное управление .ivanov. - Закрыт HOST$"), 0u);
  XCloseDisplay(admin);
}

TEST_F(ControlSessionE2E, AnUnaskedJoinOpensNothing) {
  StartHost("boss", "pw-boss", admin_x_.Name());
  ASSERT_TRUE(Eventually([] { return Offers("boss"); }, 40s)) << Output("boss");

  // petrov's own remote support puts the administrator into its "idesk", unasked.
  net::TIoThreads events(1), io(1);
  remote::TRemoteSupportOptions o;
  o.Io = io.Executor();
  o.Events = net::StrandExecutor(events.Executor());
  o.Pins = std::make_shared<net::TMemoryPinStore>();
  o.FirstContact = net::TFirstContact::Trust;
  {
    remote::TRemoteSupportClient petrov(std::move(o));
    petrov.Start("petrov", "pw-petrov", "127.0.0.1", server_->Port(), 10);
    ASSERT_TRUE(Eventually([&] { return petrov.Portal()->Active(); }, 30s));
    ASSERT_TRUE(Eventually([&] {
      petrov.Portal()->AddUserToMyGroup("boss", "idesk");
      return Eventually([&] { return Output("boss").find("unasked") != std::string::npos; },
                        2s);
    }, 30s)) << Output("boss");
    EXPECT_NE(Output("boss").find("petrov offered its desktop unasked"), std::string::npos);
    EXPECT_EQ(FindWindow(admin_x_.Name(), "Удаленное управление"), 0u);
  }
  DrainNetwork(io);
}

}  // namespace
}  // namespace talvenor::test
