#include "bench/client/remote/window_figures.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "client/remote/control/desktop_control.h"
#include "client/remote/control/ui/desktop_control_ui.h"
#include "client/remote/control/ui/desktop_viewer.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/remote_support_client.h"
#include "client/remote/ui/control_host_window.h"
#include "common/screen_format.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::bench {

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(TClock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

net::TExecutor UiExecutor() {
  return [](net::TTask task) {
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
  };
}

// Runs the UI thread's events until `done` or `limit`, sleeping while there are none (a
// tick every 5 ms looks at `done`), so that the thread's time is the window's own.
bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = TClock::now() + limit;
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (TClock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A photograph-like picture on the fake desktop, different for each seed.
void Picture(test::TFakeDesktop& desk, int seed) {
  for (int y = 0; y < 1080; y += 4)
    desk.Fill(0, y, 1920, y + 4, uint32_t((y * 3 + seed * 40) & 0xFF) << 16 |
                                     uint32_t((seed * 17) & 0xFF) << 8 | uint32_t(y & 0xFF));
}

}  // namespace

void WindowDrawFigures() {
  auto portal = std::make_shared<test::TRecordingPortal>();
  auto control = std::make_shared<remote::TPDesktopControl>();
  portal->SetLoginUserName("admin");
  control->SetClient(portal);
  portal->Start();
  test::TFakeDesktop desk(1920, 1080);
  remote::TCaptureSetup setup;
  setup.ColorLimit = screen::rdColor32bit;
  remote::TScreenCapture capture(desk, setup);

  remote::TPDesktopViewer viewer;
  auto link = std::make_shared<remote::TPDesktopControlUI>(viewer.Executor());
  link->SetUserName("user1");
  link->SetModule(control);
  link->SetSmoothScale(true);
  viewer.SetLink(link);
  viewer.resize(1920, 1080);
  viewer.show();
  control->Open("user1");
  portal->JoinedTheirs("idesk", "user1");
  Picture(desk, 0);
  capture.CaptureAll();
  TFunction init("desk", {{"init", TValue::String(capture.InitialScreen())}});
  portal->Data("user1", init);
  Pump([&] { return link->HaveScreen(); }, 10s);
  Pump([] { return false; }, 200ms);

  // The frame is decoded on the way in (the receive strand's work); what is timed is the
  // UI thread's: the change notice, the repaint and the window's flush.
  auto measure = [&](const char* name, QSize size, int count, bool block) {
    viewer.resize(size);
    Pump([] { return false; }, 200ms);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
      if (block)
        desk.Fill(640, 480, 704, 544, 0x102030u * uint32_t(1 + i % 7));
      else
        Picture(desk, i + 1);
      portal->Data("user1", TFunction("desk", {{"next", TValue::String(capture.Capture())}}));
      const auto t0 = TClock::now();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents();  // the update request the change posted
      QCoreApplication::processEvents();
      ms.push_back(Ms(TClock::now() - t0));
    }
    std::printf("window: %-40s p50 %6.2f ms  p99 %6.2f ms  (%d frames)\n", name,
                Percentile(ms, 50), Percentile(ms, 99), count);
    double sum = 0;
    for (double m : ms) sum += m;
    return sum / double(ms.size());
  };
  measure("full frame at natural size", {1920, 1080}, 60, false);
  const double scaled = measure("full frame scaled smoothly into 1280x720", {1280, 720}, 60, false);
  // What a host that could send its whole screen 25 times a second would cost this thread.
  std::printf("window: 25 whole scaled frames a second: %.1f %% of a core on the UI thread\n",
              scaled * 25 / 10);
  measure("one 64x64 block at natural size", {1920, 1080}, 200, true);
  viewer.SetLink(nullptr);
  link->SetModule(nullptr);
  control->SetClient(nullptr);
}

void WindowSessionFigures(remote::TRemoteSupportClient& viewer, const std::string& host,
                          int seconds, const std::function<void(int)>& change,
                          const std::function<void(uint32_t)>& mark) {
  const std::filesystem::path ini =
      std::filesystem::temp_directory_path() / "desktop-load-ConfigHost.ini";
  auto link = std::make_shared<remote::TPDesktopControlUI>(UiExecutor());
  link->SetUserName(host);
  link->SetModule(viewer.Control());
  link->SetSmoothScale(true);
  link->SetControlMode(remote::ptFullControl);
  auto* window = new remote::TfrmControlHost(link, ini);
  window->show();
  bool opened = false;
  for (int i = 0; i < 15 && !opened; ++i) {
    link->Open();
    opened = Pump([&] { return link->HaveScreen(); }, 2s);
  }
  if (!opened) {
    std::printf("window: the host did not admit the viewer\n");
    delete window;
    return;
  }
  Pump([] { return false; }, 1s);

  // Paints of the viewer, and the marker's colour once the window shows it.
  struct TWatch : QObject {
    std::atomic<uint32_t> Wanted{0xFFFFFFFF};
    std::atomic<bool> Seen{false};
    long Paints = 0;
    std::shared_ptr<remote::TPDesktopControlUI> Link;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::Paint) return false;
      ++Paints;
      const uint32_t want = Wanted.load();
      if (want == 0xFFFFFFFF) return false;
      Link->Draw([&](const remote::TScreenView& v) {
        if (!v.Image.isNull() && (v.Image.pixel(1810, 1010) & 0xFFFFFF) == want) Seen = true;
      });
      return false;
    }
  } watch;
  watch.Link = link;
  window->pImage->installEventFilter(&watch);

  // The host's screen changes 25 times a second; the UI thread only runs its events.
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    for (int i = 0; !stop; ++i) {
      const auto next = TClock::now() + 40ms;
      change(i);
      std::this_thread::sleep_until(next);
    }
  });
  const long paints0 = watch.Paints;
  long frames = 0;
  auto shown = link->OnChanged;
  link->OnChanged = [&frames, shown](QRect dirty, bool cursor) {
    if (!dirty.isEmpty()) ++frames;
    shown(dirty, cursor);
  };
  const double cpu0 = ThreadCpuSeconds();
  const auto t0 = TClock::now();
  Pump([] { return false; }, std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
  const double cpu = (ThreadCpuSeconds() - cpu0) / wall * 100;
  stop = true;
  painter.join();
  link->OnChanged = shown;
  std::printf("window: UI thread %.1f %% of a core while the host's whole screen changes at "
              "25/s (%.1f frames/s arrived, %.1f repaints/s, window %dx%d)\n",
              cpu, double(frames) / wall, double(watch.Paints - paints0) / wall, window->width(),
              window->height());

  // Latency: a marker changes colour on the host; the time until a repaint of the window
  // has it.
  Pump([] { return false; }, 2s);
  const uint32_t mask = screen::PixelMask(screen::rdColor21bit, 4) & 0xFFFFFF;
  std::vector<double> lat;
  for (int i = 0; i < 60; ++i) {
    const uint32_t colour = (0x101010u * uint32_t(1 + i % 14) + uint32_t(i) * 0x080000u) & 0xFFFFFF;
    watch.Seen = false;
    watch.Wanted = colour & mask;
    std::thread marker([&] { mark(colour); });
    const auto start = TClock::now();
    marker.join();
    if (Pump([&] { return watch.Seen.load(); }, 10s)) lat.push_back(Ms(TClock::now() - start));
    watch.Wanted = 0xFFFFFFFF;
    Pump([] { return false; }, 50ms);
  }
  std::printf("window: latency change->window pixels (%zu samples): p50 %.1f ms, p99 %.1f ms\n",
              lat.size(), Percentile(lat, 50), Percentile(lat, 99));
  window->pImage->removeEventFilter(&watch);
  delete window;
  std::filesystem::remove(ini);
}

}  // namespace talvenor::bench
