// Press-to-notice time of the middle-click hook on a private Xvfb: an XTest middle click
// until the main window has the hook's notice, with N other top-level windows stacked above
// the main window (the tree search looks at the top of the stack first, so this is its
// longest walk), found through the tree alone or through a window manager's client list.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "clickhook/clickhook.h"
#include "tests/clickhook/x_test_client.h"
#include "tests/fixtures/xvfb_display.h"

namespace {

using talvenor::test::TXTestClient;

void BM_PressToNotice(benchmark::State& state) {
  const int others = static_cast<int>(state.range(0));
  const bool listed = state.range(1) != 0;
  talvenor::test::TXvfbDisplay display;
  if (display.Name().empty()) return state.SkipWithError(display.Error().c_str());
  ::setenv("DISPLAY", display.Name().c_str(), 1);
  TXTestClient x(display.Name());
  std::vector<uint32_t> windows;
  const xcb_window_t main = x.MakeWindow(x.Root(), 0, 0, 50, 50, "talvenor-host", "TfrmSCMain", 1);
  for (int i = 0; i < others; ++i) {
    windows.push_back(x.MakeWindow(x.Root(), static_cast<int16_t>(100 + i % 400),
                                   static_cast<int16_t>(100 + i % 300), 20, 20, "other", "Other",
                                   static_cast<uint32_t>(i + 2)));
  }
  if (listed) {
    windows.push_back(main);
    x.SetWords(x.Root(), x.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, windows);
  }
  if (!Hook()) return state.SkipWithError("no hook");
  for (auto _ : state) {
    x.Click(2, 70, 20);
    if (!x.WaitForNotice()) {
      state.SkipWithError("no notice");
      break;
    }
  }
  UnHook();
}
BENCHMARK(BM_PressToNotice)
    ->ArgNames({"windows", "listed"})
    ->ArgsProduct({{10, 500, 2000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
