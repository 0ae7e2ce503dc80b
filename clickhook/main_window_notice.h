#pragma once
// What a middle-button press does: the client's main window is brought forward and told
// which window was in front (see clickhook.h for the message).

#include <xcb/xcb.h>

#include "clickhook/x_session.h"

namespace talvenor::clickhook {

// Does nothing when no main window exists. Returns the main window told, or XCB_WINDOW_NONE.
xcb_window_t NotifyMainWindow(const TXSession& x, xcb_timestamp_t press_time);

}  // namespace talvenor::clickhook
