// Desktop back ends side by side on this machine, each on a private headless display of
// 1280 × 800: X11 (Xvfb), wlroots (sway) and GNOME's screen cast (mutter's API; the portal
// desktop shares its PipeWire path and differs only in how the session starts). For each,
// through the host's own capture and encoder (TScreenCapture, the program's settings):
//
//   1. latency from a change to the encoded frame that carries it, p50 and p99: on Wayland
//      from the injected key to the frame showing the test client's new colour (input to
//      pixel); on X11 from the drawing request (Xvfb has no client that reacts to keys);
//   2. frames per second and this process's CPU (share of one core) when every frame
//      changes the whole screen, in a closed loop (the next change once the last was seen);
//   3. this process's CPU while the screen is still, looking every 10 ms.
//
// The compositor's own CPU is not counted. Needs Xvfb, sway, mutter, PipeWire (the tests'
// packages). A load program, not run by the tests or CI:  wayland_desktop_load [seconds]

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/remote/desktop/vk_codes.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/host/wayland/mutter_desktop.h"
#include "client/remote/host/wayland/wlr_desktop.h"
#include "client/remote/host/x11/x11_desktop.h"
#include "client/remote/remote_support_client.h"
#include "platform/process.h"
#include "tests/fixtures/wayland_session.h"
#include "tests/fixtures/xvfb_display.h"
// The X headers last: they define None, Bool and Status as macros.
#include "tests/client/remote/x11_test_window.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct TSubject {
  std::string Name;
  std::unique_ptr<remote::IDesktopDevice> Desk;
  std::function<void(int)> Change;  // makes change number n (a new colour of the screen)
};

void Measure(TSubject& s, double seconds) {
  remote::TScreenCapture capture(*s.Desk,
                                 remote::TCaptureSetup::From(remote::ProgramDesktopSettings()));
  // Settle: the first frame, and the screen still.
  capture.Capture();
  for (auto quiet = TClock::now(); TClock::now() - quiet < 300ms;) {
    if (!capture.Capture().empty()) quiet = TClock::now();
    std::this_thread::sleep_for(5ms);
  }
  // Waits for the frame that carries change n; its latency in ms, or -1 after a second.
  int n = 0;
  auto next = [&]() -> double {
    const auto start = TClock::now();
    s.Change(++n);
    while (TClock::now() - start < 1s) {
      if (!capture.Capture().empty())
        return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
  };
  std::vector<double> lat;
  int lost = 0;
  for (int i = 0; i < 60; ++i) {
    const double ms = next();
    if (ms < 0) ++lost; else lat.push_back(ms);
    std::this_thread::sleep_for(20ms);  // apart, so that each is a fresh change
    while (!capture.Capture().empty()) {
    }
  }
  int frames = 0;
  const double cpu0 = CpuSeconds();
  const auto t0 = TClock::now();
  while (std::chrono::duration<double>(TClock::now() - t0).count() < seconds)
    if (next() >= 0) ++frames;
  const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
  const double busy = (CpuSeconds() - cpu0) / wall * 100;
  std::this_thread::sleep_for(200ms);
  while (!capture.Capture().empty()) {
  }
  const double still0 = CpuSeconds();
  const auto s0 = TClock::now();
  int still_frames = 0;
  while (std::chrono::duration<double>(TClock::now() - s0).count() < seconds) {
    if (!capture.Capture().empty()) ++still_frames;
    std::this_thread::sleep_for(10ms);
  }
  const double still = (CpuSeconds() - still0) /
                       std::chrono::duration<double>(TClock::now() - s0).count() * 100;
  std::printf("%-8s latency p50 %6.1f ms  p99 %6.1f ms (%d lost)  full-screen changes %5.1f "
              "frames/s at %5.1f %% CPU  still %4.2f %% CPU (%d frames)\n",
              s.Name.c_str(), Percentile(lat, 0.5), Percentile(lat, 0.99), lost,
              frames / wall, busy, still, still_frames);
  std::fflush(stdout);
}

// The Wayland test client on the session, full screen; started once the desktop is open.
struct TClientOn {
  pid_t Pid = -1;
  std::filesystem::path Out;
  TClientOn(const test::TWaylandSession& session) {
    Out = session.Runtime().string() + "-client.out";
    Pid = platform::StartProgram({WAYLAND_TEST_CLIENT, session.Display()}, Out);
  }
  ~TClientOn() {
    if (Pid > 0) {
      ::kill(Pid, SIGTERM);
      ::waitpid(Pid, nullptr, 0);
    }
    std::filesystem::remove(Out);
  }
};

void WaylandKeys(remote::IDesktopDevice& desk, int n) {
  const uint16_t keys[] = {remote::vk::kA + ('R' - 'A'), remote::vk::kA + ('G' - 'A'),
                           remote::vk::kA + ('B' - 'A')};
  desk.Key(keys[n % 3], true);
  desk.Key(keys[n % 3], false);
}

void RunWayland(test::TWaylandSession::TKind kind, double seconds) {
  const char* name = kind == test::TWaylandSession::Sway ? "sway" : "mutter";
  test::TWaylandSession session(kind);
  if (session.Display().empty()) {
    std::printf("%-8s not measured: %s\n", name, session.Error().c_str());
    return;
  }
  std::string why;
  TSubject s;
  s.Name = name;
  s.Desk = kind == test::TWaylandSession::Sway
               ? remote::wayland::OpenWlrDesktop(session.Display(), why)
               : remote::wayland::OpenMutterDesktop(
                     session.Bus(), (session.Runtime() / "pipewire-0").string(), why);
  if (!s.Desk) {
    std::printf("%-8s not measured: %s\n", name, why.c_str());
    return;
  }
  s.Desk->Geometry({});
  TClientOn client(session);
  // Wake the compositor, give the client its keyboard (a headless seat makes one on the
  // first key) and let it show.
  for (int i = 0; i < 10; ++i) {
    s.Desk->MovePointer(1270 - i % 2, 790);
    std::this_thread::sleep_for(200ms);
  }
  s.Desk->Key(remote::vk::kShift, true);
  s.Desk->Key(remote::vk::kShift, false);
  std::this_thread::sleep_for(300ms);
  remote::IDesktopDevice* desk = s.Desk.get();
  s.Change = [desk](int n) { WaylandKeys(*desk, n); };
  Measure(s, seconds);
}

void RunX11(double seconds) {
  test::TXvfbDisplay xvfb("1280x800x24");
  if (xvfb.Name().empty()) {
    std::printf("x11      not measured: %s\n", xvfb.Error().c_str());
    return;
  }
  std::string why;
  TSubject s;
  s.Name = "x11";
  s.Desk = remote::x11::OpenX11Desktop(xvfb.Name(), why);
  if (!s.Desk) {
    std::printf("x11      not measured: %s\n", why.c_str());
    return;
  }
  test::TX11TestWindow window(xvfb.Name(), 0, 0, 1280, 800, 0x404040);
  const unsigned long colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
  s.Change = [&window, colours](int n) { window.Fill(0, 0, 1280, 800, colours[n % 3]); };
  Measure(s, seconds);
}

}  // namespace
}  // namespace talvenor

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // Qt D-Bus's threads need one
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  std::printf("each back end on a 1280 x 800 screen, %.0f s per figure\n", seconds);
  talvenor::RunX11(seconds);
  talvenor::RunWayland(talvenor::test::TWaylandSession::Sway, seconds);
  talvenor::RunWayland(talvenor::test::TWaylandSession::Mutter, seconds);
  return 0;
}
