#include "clickhook/main_window_notice.h"

#include <cstdint>

#include "clickhook/clickhook_abi.h"
#include "clickhook/window_search.h"

namespace talvenor::clickhook {

namespace {

// The EWMH source indication of a pager: managers honour it without focus-stealing checks,
// which is what bringing the main window forward at the user's own click calls for.
constexpr uint32_t kSourcePager = 2;

void BringForward(const TXSession& x, xcb_window_t main, xcb_timestamp_t time, bool wm) {
  xcb_connection_t* c = x.Connection();
  if (wm) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = main;
    request.type = x.Atoms().NetActiveWindow;
    request.data.data32[0] = kSourcePager;
    request.data.data32[1] = time;
    xcb_send_event(c, 0, x.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    return;
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, main, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  // A hidden window cannot take the focus; the notice still tells the client of the click.
  if (x.Viewable(main)) xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, main, time);
}

}  // namespace

xcb_window_t NotifyMainWindow(const TXSession& x, xcb_timestamp_t press_time) {
  const bool wm = WindowManagerRuns(x);
  const xcb_window_t front = FrontWindow(x, wm);
  const uint32_t pid = front == XCB_WINDOW_NONE ? 0 : WindowPid(x, front);
  const xcb_window_t main = FindMainWindow(x);
  if (main == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;

  BringForward(x, main, press_time, wm);

  xcb_client_message_event_t notice{};
  notice.response_type = XCB_CLIENT_MESSAGE;
  notice.format = 32;
  notice.window = main;
  notice.type = x.Atoms().Notice;
  notice.data.data32[kSlotNotice] = kMiddleClickNotice;
  notice.data.data32[kSlotFrontWindow] = front;
  notice.data.data32[kSlotFrontPid] = pid;
  notice.data.data32[kSlotTime] = press_time;
  // No event mask: the event goes to the client that made the window, whatever it selected.
  xcb_send_event(x.Connection(), 0, main, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notice));
  xcb_flush(x.Connection());
  return main;
}

}  // namespace talvenor::clickhook
