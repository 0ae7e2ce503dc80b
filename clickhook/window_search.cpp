#include "clickhook/window_search.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::clickhook {

namespace {

// Root child (a frame), the frame's inner parent, the client: deep enough for the usual
// managers, and the tree search stays a few round trips.
constexpr int kSearchDepth = 3;
// Windows looked at per search, whatever the desktop holds.
constexpr size_t kSearchLimit = 4096;
// A focus window is never nested deeper than this below its top-level window.
constexpr int kClimbLimit = 64;

// WM_CLASS holds the instance and the class name, each ending in a NUL.
bool IsMainClass(const std::string& wm_class) {
  const std::string_view all(wm_class);
  const size_t cut = all.find('\0');
  const std::string_view instance = all.substr(0, cut);
  std::string_view klass = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
  klass = klass.substr(0, klass.find('\0'));
  return instance == kMainWindowClass || klass == kMainWindowClass;
}

xcb_window_t FirstMain(const TXSession& x, const std::vector<xcb_window_t>& windows) {
  const std::vector<std::string> classes =
      x.RawProperties(windows, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  for (size_t i = 0; i < windows.size(); ++i) {
    if (IsMainClass(classes[i])) return windows[i];
  }
  return XCB_WINDOW_NONE;
}

// The window a manager keeps state for: the top-level itself, or a client inside its frame.
xcb_window_t ClientOf(const TXSession& x, xcb_window_t top) {
  const xcb_atom_t state = x.Atoms().WmState;
  std::vector<xcb_window_t> level{top};
  for (int depth = 0; depth < kSearchDepth && !level.empty(); ++depth) {
    if (level.size() > kSearchLimit) level.resize(kSearchLimit);
    const std::vector<std::string> states = x.RawProperties(level, state, state);
    for (size_t i = 0; i < level.size(); ++i) {
      if (!states[i].empty()) return level[i];
    }
    std::vector<xcb_window_t> next;
    for (const auto& kids : x.Children(level)) next.insert(next.end(), kids.rbegin(), kids.rend());
    level = std::move(next);
  }
  return top;
}

}  // namespace

bool WindowManagerRuns(const TXSession& x) {
  const xcb_atom_t check = x.Atoms().NetSupportingWmCheck;
  const std::vector<uint32_t> wm = x.Words(x.Root(), check, XCB_ATOM_WINDOW);
  if (wm.empty() || wm[0] == XCB_WINDOW_NONE) return false;
  // A manager that has gone leaves the root's property behind but not its own window.
  const std::vector<uint32_t> self = x.Words(wm[0], check, XCB_ATOM_WINDOW);
  return !self.empty() && self[0] == wm[0];
}

xcb_window_t FindMainWindow(const TXSession& x) {
  // A manager lists the windows it manages, wherever it has put them.
  if (const xcb_window_t w =
          FirstMain(x, x.Words(x.Root(), x.Atoms().NetClientList, XCB_ATOM_WINDOW))) {
    return w;
  }
  // Hidden windows, and every window when no manager runs, are children of the root; clients
  // of a manager without a list sit further down in its frames. Top of the stack first.
  std::vector<xcb_window_t> level = x.Children(x.Root());
  std::reverse(level.begin(), level.end());
  size_t seen = 0;
  for (int depth = 0; depth < kSearchDepth && !level.empty() && seen < kSearchLimit; ++depth) {
    if (level.size() > kSearchLimit - seen) level.resize(kSearchLimit - seen);
    seen += level.size();
    if (const xcb_window_t w = FirstMain(x, level)) return w;
    std::vector<xcb_window_t> next;
    for (const auto& kids : x.Children(level)) next.insert(next.end(), kids.rbegin(), kids.rend());
    level = std::move(next);
  }
  return XCB_WINDOW_NONE;
}

xcb_window_t FrontWindow(const TXSession& x, bool wm) {
  if (wm) {
    const std::vector<uint32_t> active =
        x.Words(x.Root(), x.Atoms().NetActiveWindow, XCB_ATOM_WINDOW);
    if (!active.empty() && active[0] != XCB_WINDOW_NONE) return active[0];
  }
  xcb_connection_t* c = x.Connection();
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
  if (!focus) return XCB_WINDOW_NONE;
  xcb_window_t top = focus->focus;
  if (top == XCB_WINDOW_NONE || top == XCB_INPUT_FOCUS_POINTER_ROOT || top == x.Root()) {
    return XCB_WINDOW_NONE;
  }
  for (int i = 0; i < kClimbLimit; ++i) {
    const xcb_window_t parent = x.Parent(top);
    if (parent == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
    if (parent == x.Root()) return ClientOf(x, top);
    top = parent;
  }
  return XCB_WINDOW_NONE;
}

uint32_t WindowPid(const TXSession& x, xcb_window_t w) {
  const std::vector<uint32_t> pid = x.Words(w, x.Atoms().NetWmPid, XCB_ATOM_CARDINAL);
  return pid.empty() ? 0 : pid[0];
}

}  // namespace talvenor::clickhook
