#include "client/shell/x11_window.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace talvenor::client::x11 {

namespace {

xcb_connection_t* Connection() {
  auto* x = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x ? x->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
      &std::free);
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t Root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A window manager that follows the EWMH names its check window on the root.
bool ManagerRuns(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1),
                             nullptr),
      &std::free);
  return r && xcb_get_property_value_length(r.get()) == 4;
}

// Adds the skip states to the window's _NET_WM_STATE while it is not mapped; Qt merges its
// own states into what it finds there when it maps the window.
void AddSkipStates(xcb_connection_t* c, xcb_window_t window) {
  const xcb_atom_t states[] = {Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                               Atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      2, states);
  xcb_flush(c);
}

class TOffTaskbar : public QObject {
 public:
  explicit TOffTaskbar(QWidget* widget) : QObject(widget) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    // The show event comes before the window is mapped.
    if (e->type() == QEvent::Show) {
      auto* w = static_cast<QWidget*>(watched);
      if (xcb_connection_t* c = Connection(); c && w->windowHandle())
        AddSkipStates(c, static_cast<xcb_window_t>(w->winId()));
    }
    return false;
  }
};

}  // namespace

void KeepOffTaskbar(QWidget* widget) {
  if (!widget || !Connection()) return;
  widget->installEventFilter(new TOffTaskbar(widget));
}

bool Available() {
  return Connection() != nullptr;
}

void SetWindowClass(WId window, const char* name) {
  xcb_connection_t* c = Connection();
  if (!c || !window) return;
  const std::string value = std::string(name) + '\0' + name + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                      XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()),
                      value.data());
  xcb_flush(c);
}

void ActivateWindow(uint32_t window, uint32_t time) {
  xcb_connection_t* c = Connection();
  if (!c || window == XCB_WINDOW_NONE) return;
  const xcb_window_t root = Root(c);
  if (!ManagerRuns(c, root)) {
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, time);
    xcb_flush(c);
    return;
  }
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = Atom(c, "_NET_ACTIVE_WINDOW");
  e.data.data32[0] = 2;  // source: a pager, which the manager obeys
  e.data.data32[1] = time;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

}  // namespace talvenor::client::x11
