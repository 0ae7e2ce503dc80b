#pragma once
// A plain X client for the hook's tests: makes windows as programs and window managers do,
// clicks through XTest like a real mouse, and reads what reaches its windows.

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clickhook/clickhook_abi.h"

namespace talvenor::test {

struct TFreeEvent {
  void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using TEvent = std::unique_ptr<xcb_generic_event_t, TFreeEvent>;

inline uint8_t EventType(const xcb_generic_event_t* e) {
  return e->response_type & 0x7f;
}

class TXTestClient {
 public:
  explicit TXTestClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    notice_ = Atom(clickhook::kNoticeAtomName);
  }
  ~TXTestClient() { xcb_disconnect(c_); }
  TXTestClient(const TXTestClient&) = delete;
  TXTestClient& operator=(const TXTestClient&) = delete;

  bool Ok() const { return xcb_connection_has_error(c_) == 0 && root_ != XCB_WINDOW_NONE; }
  xcb_connection_t* Connection() const { return c_; }
  xcb_window_t Root() const { return root_; }
  xcb_atom_t NoticeAtom() const { return notice_; }

  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // A mapped window selecting button presses. WM_CLASS is "instance\0class\0", left out when
  // both are empty; _NET_WM_PID only when given.
  xcb_window_t MakeWindow(xcb_window_t parent, int16_t x, int16_t y, uint16_t w, uint16_t h,
                          const std::string& instance = {}, const std::string& klass = {},
                          std::optional<uint32_t> pid = {}) {
    const xcb_window_t win = xcb_generate_id(c_);
    const uint32_t events = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, parent, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    if (!instance.empty() || !klass.empty()) {
      const std::string value = instance + '\0' + klass + '\0';
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          value.size(), value.data());
    }
    if (pid) SetWords(win, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, {*pid});
    xcb_map_window(c_, win);
    Sync();
    return win;
  }

  void SetWords(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                const std::vector<uint32_t>& words) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, 32, words.size(),
                        words.data());
    Sync();
  }

  void Reparent(xcb_window_t w, xcb_window_t parent) {
    xcb_reparent_window(c_, w, parent, 0, 0);
    Sync();
  }

  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
  }

  void Focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    Sync();
  }

  xcb_window_t FocusWindow() {
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> r(
        xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &std::free);
    return r ? r->focus : xcb_window_t{XCB_WINDOW_NONE};
  }

  // Moves the pointer to (x, y) of the root and presses and releases a device button, as a
  // mouse would.
  void Click(uint8_t button, int16_t x, int16_t y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    Sync();
  }

  // The first event that `want` takes, within a bound that only a broken hook reaches; every
  // event read before it goes to `before`. Null when none came.
  TEvent WaitFor(const std::function<bool(const xcb_generic_event_t*)>& want,
                 const std::function<void(const xcb_generic_event_t*)>& before = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      while (TEvent e{xcb_poll_for_event(c_)}) {
        if (want(e.get())) return e;
        if (before) before(e.get());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || xcb_connection_has_error(c_)) return nullptr;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  // The hook's notice, wherever it went.
  bool IsNotice(const xcb_generic_event_t* e) const {
    return EventType(e) == XCB_CLIENT_MESSAGE &&
           reinterpret_cast<const xcb_client_message_event_t*>(e)->type == notice_;
  }
  TEvent WaitForNotice(const std::function<void(const xcb_generic_event_t*)>& before = {}) {
    return WaitFor([this](const xcb_generic_event_t* e) { return IsNotice(e); }, before);
  }

  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_atom_t notice_ = XCB_ATOM_NONE;
};

inline const xcb_client_message_event_t* AsMessage(const TEvent& e) {
  return reinterpret_cast<const xcb_client_message_event_t*>(e.get());
}

}  // namespace talvenor::test
