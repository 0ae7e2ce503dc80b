// Remote desktop figures on this machine: a private 1920 × 1080 Xvfb display shared by a
// user's remote-support client, watched by an administrator's through the real server's
// gateway on loopback.
//
//   1. capture and encode of a whole changed frame, per colour limit (no network);
//   2. CPU of the host while the screen is still;
//   3. frames and bytes per second for scripted workloads (typing, scrolling, a moving
//      window, full-screen picture changes), and the same frames' raw changed bytes deflated
//      with zlib level 1, as the ratio of the sizes;
//   4. latency from a change on the host's screen to the viewer's decoded image;
//   5. the administrator's window (window_figures.h): a frame's cost to the UI thread, the UI
//      thread's share of a core while the whole screen changes 25 times a second, and the
//      latency to the window's pixels.
//
// A load program, not run by the tests or CI:  desktop_load [seconds-per-workload]

#include <QApplication>

#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/client/remote/window_figures.h"
#include "bench/load/server_child.h"
#include "client/remote/control/screen_playback.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/host/x11/x11_desktop.h"
#include "client/remote/remote_support_client.h"
#include "common/screen_format.h"
#include "net/io_threads.h"
#include "tests/fixtures/xvfb_display.h"

// The X headers last: they define None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080;
constexpr const char* kPassword = "Load-Pass-1";

double Ms(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
}

// The drawing side: a connection of its own to the host's display.
class TPainter {
 public:
  explicit TPainter(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    root_ = DefaultRootWindow(d_);
    gc_ = XCreateGC(d_, root_, 0, nullptr);
    picture_ = XCreateImage(d_, DefaultVisual(d_, 0), 24, ZPixmap, 0, nullptr, kW, kH, 32, 0);
    picture_->data = static_cast<char*>(malloc(size_t(picture_->bytes_per_line) * kH));
  }
  ~TPainter() {
    XDestroyImage(picture_);
    XFreeGC(d_, gc_);
    XCloseDisplay(d_);
  }
  Display* Dpy() const { return d_; }

  // A photograph-like picture: smooth gradients with a little grain, different for each
  // `seed`.
  void Picture(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const int fx = 1 + seed % 7, fy = 1 + seed % 5;
    for (int y = 0; y < kH; ++y) {
      auto* row =
          reinterpret_cast<uint32_t*>(picture_->data + int64_t{y} * picture_->bytes_per_line);
      for (int x = 0; x < kW; ++x) {
        const int n = int(rng() & 3);
        const int r = (x * fx / 8 + n) & 0xFF, g = (y * fy / 5 + n) & 0xFF,
                  b = ((x + y) / 9 + seed * 13 + n) & 0xFF;
        row[x] = uint32_t(r << 16 | g << 8 | b);
      }
    }
    XPutImage(d_, root_, gc_, picture_, 0, 0, 0, 0, kW, kH);
    XSync(d_, False);
  }
  void Fill(Drawable w, int x, int y, int width, int height, unsigned long rgb) {
    XSetForeground(d_, gc_, rgb);
    XFillRectangle(d_, w, gc_, x, y, unsigned(width), unsigned(height));
  }
  void Text(Drawable w, int x, int y, const std::string& s, unsigned long rgb = 0) {
    XSetForeground(d_, gc_, rgb);
    XDrawString(d_, w, gc_, x, y, s.data(), int(s.size()));
  }
  Window NewWindow(int x, int y, int w, int h, unsigned long rgb) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = rgb;
    const Window win =
        XCreateWindow(d_, root_, x, y, unsigned(w), unsigned(h), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d_, win);
    XSync(d_, False);
    return win;
  }
  void Scroll(Window w, int width, int height, int by) {
    XCopyArea(d_, w, w, gc_, 0, by, unsigned(width), unsigned(height - by), 0, 0);
    Fill(w, 0, height - by, width, by, 0xFFFFFF);
  }
  void Sync() { XSync(d_, False); }

 private:
  Display* d_;
  Window root_;
  GC gc_;
  XImage* picture_;
};

// The viewer's side: frames played back, with their sizes and the raw changed bytes
// deflated at level 1 for comparison.
class TMeasuringLink : public remote::TAbsPDesktopControlUI {
 public:
  void Call_LogOut() override {}
  void Call_Error() override {}
  void Call_Open() override {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void Call_Close() override {}
  void Call_Message(int) override {}
  void Call_Data(const std::string& screen, const std::string& cursor) override {
    std::lock_guard lock(mu_);
    try {
      playback_.Apply(screen, cursor);
    } catch (const std::exception&) {
    }
    if (!screen.empty()) {
      last_ = TClock::now();
      ++frames_;
      bytes_ += screen.size() + cursor.size();
      const auto& w = playback_.Decoder().Written();
      if (!w.Empty()) {
        const auto raw = playback_.Decoder().Pixels().subspan(w.Lo, w.Hi - w.Lo);
        uLongf out = compressBound(uLong(raw.size()));
        zbuf_.resize(out);
        compress2(zbuf_.data(), &out, raw.data(), uLong(raw.size()), 1);
        zlib_bytes_ += out;
      }
    }
    cv_.notify_all();
  }

  bool WaitOpen(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }
  // Waits until the viewer's pixel at (x, y) is `rgb` (0x00RRGGBB, 32-bit transmission).
  bool WaitPixel(int x, int y, uint32_t rgb, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
      const auto& d = playback_.Decoder();
      if (!d.HasImage() || d.Res().Bytes != 4 || x >= d.Res().Width || y >= d.Res().Height)
        return false;
      const uint8_t* p = d.Pixels().data() + int64_t{d.Res().Height - 1 - y} * d.RowBytes() + x * 4;
      return ((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]) == rgb;
    });
  }
  // Frames came in the last `quiet`.
  bool Pending(TClock::duration quiet = 300ms) {
    std::lock_guard lock(mu_);
    return TClock::now() - last_ < quiet;
  }
  long Frames() {
    std::lock_guard lock(mu_);
    return frames_;
  }
  struct TTotals {
    long Frames = 0;
    uint64_t Bytes = 0, ZlibBytes = 0;
  };
  TTotals Take() {
    std::lock_guard lock(mu_);
    TTotals t{frames_, bytes_, zlib_bytes_};
    frames_ = 0;
    bytes_ = zlib_bytes_ = 0;
    return t;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  remote::TScreenPlayback playback_;
  bool open_ = false;
  long frames_ = 0;
  TClock::time_point last_{};
  uint64_t bytes_ = 0, zlib_bytes_ = 0;
  std::vector<Bytef> zbuf_;
};

void CaptureFigures(const std::string& display, TPainter& painter) {
  std::string why;
  auto desk = remote::x11::OpenX11Desktop(display, why);
  if (!desk) {
    std::printf("no desktop: %s\n", why.c_str());
    return;
  }
  for (auto limit : {screen::rdColor8bit, screen::rdColor16bit, screen::rdColor21bit}) {
    remote::TCaptureSetup s;
    s.ColorLimit = limit;
    remote::TScreenCapture cap(*desk, s);
    cap.CaptureAll();
    std::vector<double> ms;
    size_t bytes = 0;
    for (int i = 0; i < 15; ++i) {
      painter.Picture(100 + i);
      const auto t0 = TClock::now();
      bytes += cap.CaptureAll().size();
      ms.push_back(Ms(TClock::now() - t0));
    }
    std::printf(
        "capture+encode 1920x1080, colour limit %d: p50 %.1f ms, max %.1f ms, %.0f KB/frame\n",
        int(limit), Percentile(ms, 50), Percentile(ms, 100), double(bytes) / 15 / 1024);
  }
}

int Main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The window's figures draw offscreen: what is measured is this program's painting, not
  // an X server's.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  test::TXvfbDisplay xvfb(std::to_string(kW) + "x" + std::to_string(kH) + "x24");
  if (xvfb.Name().empty()) {
    std::printf("Xvfb: %s\n", xvfb.Error().c_str());
    return 1;
  }
  TPainter painter(xvfb.Name());
  std::printf("load average %.2f (start)\n", load::LoadAverage());
  CaptureFigures(xvfb.Name(), painter);
  bench::WindowDrawFigures();

  // A plain screen for the admission: the first frame is small, and is gone before the
  // still screen is measured.
  painter.Fill(DefaultRootWindow(painter.Dpy()), 0, 0, kW, kH, 0x3060A0);
  painter.Sync();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  load::TServerChild server;
  load::TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Precreate = 1;
  so.Password = kPassword;
  server.Start(so);
  net::TIoThreads events(1), io(1);
  auto pins = std::make_shared<net::TMemoryPinStore>();
  auto make = [&](bool share) {
    remote::TRemoteSupportOptions o;
    o.Io = io.Executor();
    o.Events = net::StrandExecutor(events.Executor());
    o.Pins = pins;
    o.FirstContact = net::TFirstContact::Trust;
    if (share)
      o.Desktop = [name = xvfb.Name()](std::string& why) {
        return remote::x11::OpenX11Desktop(name, why);
      };
    return std::make_unique<remote::TRemoteSupportClient>(std::move(o));
  };
  auto host = make(true);
  auto viewer = make(false);
  host->Start("user1", kPassword, "127.0.0.1", server.Port(), 10);
  viewer->Start("admin", kPassword, "127.0.0.1", server.Port(), 10);
  auto link = std::make_shared<TMeasuringLink>();
  link->SetUserName("user1");
  link->SetModule(viewer->Control());
  bool opened = false;
  for (int i = 0; i < 30 && !opened; ++i) {
    link->Open();
    opened = link->WaitOpen(2s);
  }
  if (!opened) {
    std::printf("the host did not admit the viewer\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  for (int k = 0; k < 300 && link->Pending(); ++k) std::this_thread::sleep_for(100ms);
  link->Take();

  // Still screen.
  {
    const double cpu0 = CpuSeconds();
    const double server0 = load::ReadProcFigures(server.Pid()).CpuSeconds;
    std::this_thread::sleep_for(std::chrono::seconds(seconds * 2));
    const double cpu = (CpuSeconds() - cpu0) / (seconds * 2) * 100;
    const double srv =
        (load::ReadProcFigures(server.Pid()).CpuSeconds - server0) / (seconds * 2) * 100;
    const auto t = link->Take();
    std::printf("still screen: host+viewer process %.2f %% of a core, server %.2f %%, %ld frames\n",
                cpu, srv, t.Frames);
  }

  auto workload = [&](const char* name, const std::function<void(int)>& step, auto period) {
    link->Take();
    const double cpu0 = CpuSeconds();
    const auto end = TClock::now() + std::chrono::seconds(seconds);
    int i = 0;
    while (TClock::now() < end) {
      step(i++);
      painter.Sync();
      std::this_thread::sleep_for(period);
    }
    // The frames still under way come in: until none came for two seconds, at most 30 more
    // (large frames take long on a busy machine). The rates count the whole time.
    const auto drain = TClock::now();
    do {
      std::this_thread::sleep_for(100ms);
    } while ((link->Pending(2s) || link->Frames() == 0) && TClock::now() - drain < 30s);
    const double total = std::chrono::duration<double>(TClock::now() - end).count() + seconds;
    const auto t = link->Take();
    const double cpu = (CpuSeconds() - cpu0) / total * 100;
    std::printf(
        "%-22s %5.1f frames/s %9.0f B/s  zlib-1 of raw %9.0f B/s  ratio %.2f  cpu %.0f %%  "
        "(%ld frames, %.1f KB each, %.1f s)\n",
        name, double(t.Frames) / total, double(t.Bytes) / total, double(t.ZlibBytes) / total,
        t.ZlibBytes ? double(t.Bytes) / double(t.ZlibBytes) : 0.0, cpu, t.Frames,
        t.Frames ? double(t.Bytes) / double(t.Frames) / 1024 : 0.0, total);
  };

  painter.Fill(DefaultRootWindow(painter.Dpy()), 0, 0, kW, kH, 0x3060A0);
  const Window text = painter.NewWindow(100, 100, 900, 700, 0xFFFFFF);
  std::this_thread::sleep_for(500ms);
  const std::string sample = "The quick brown fox jumps over the lazy dog. ";
  workload(
      "typing (20 chars/s)",
      [&](int i) {
        const int col = i % 120, line = (i / 120) % 40;
        painter.Text(text, 10 + col * 6, 20 + line * 16,
                     sample.substr(size_t(i) % sample.size(), 1));
      },
      50ms);
  workload(
      "scrolling (30/s)",
      [&](int i) {
        painter.Scroll(text, 900, 700, 16);
        painter.Text(text, 10, 695, std::to_string(i) + " " + sample + sample);
      },
      33ms);
  XUnmapWindow(painter.Dpy(), text);
  const Window moving = painter.NewWindow(100, 100, 400, 300, 0xE0E0E0);
  for (int k = 0; k < 15; ++k) painter.Text(moving, 10, 20 + k * 18, sample);
  workload(
      "moving window (30/s)",
      [&](int i) {
        XMoveWindow(painter.Dpy(), moving, 100 + (i * 10) % 1200, 100 + (i * 6) % 600);
      },
      33ms);
  XUnmapWindow(painter.Dpy(), moving);
  workload(
      "picture change (5/s)", [&](int i) { painter.Picture(500 + i); }, 200ms);

  // Latency: a marker changes colour; the time until the viewer's image shows it.
  painter.Fill(DefaultRootWindow(painter.Dpy()), 0, 0, kW, kH, 0x3060A0);
  painter.Sync();
  std::this_thread::sleep_for(1s);
  std::vector<double> lat;
  const uint32_t mask = screen::PixelMask(screen::rdColor21bit, 4) & 0xFFFFFF;
  std::mt19937 rng(7);
  for (int i = 0; i < 100; ++i) {
    const uint32_t colour = (0x101010u * uint32_t(1 + i % 14) + uint32_t(i) * 0x080000u) & 0xFFFFFF;
    const auto t0 = TClock::now();
    painter.Fill(DefaultRootWindow(painter.Dpy()), 1800, 1000, 32, 32, colour);
    painter.Sync();
    if (link->WaitPixel(1810, 1010, colour & mask, 10s)) lat.push_back(Ms(TClock::now() - t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 50));
  }
  std::printf("latency change->viewer image (%zu samples): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              lat.size(), Percentile(lat, 50), Percentile(lat, 99), Percentile(lat, 100));

  // The same host in the administrator's real window: a fresh session.
  link->Close();
  std::this_thread::sleep_for(1s);
  link->SetModule(nullptr);
  bench::WindowSessionFigures(
      *viewer, "user1", seconds, [&](int i) { painter.Picture(900 + i); },
      [&](uint32_t rgb) {
        painter.Fill(DefaultRootWindow(painter.Dpy()), 1800, 1000, 32, 32, rgb);
        painter.Sync();
      });
  std::printf("load average %.2f (end)\n", load::LoadAverage());

  viewer.reset();
  host.reset();
  std::this_thread::sleep_for(500ms);
  return 0;
}

}  // namespace
}  // namespace talvenor

int main(int argc, char** argv) {
  return talvenor::Main(argc, argv);
}
