#include "clickhook/x_session.h"

#include <cstdlib>
#include <cstring>

#include "clickhook/clickhook_abi.h"

namespace talvenor::clickhook {

namespace {

struct TFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree>;

// Enough for WM_CLASS, WM_STATE, a pid and a client list of thousands of windows.
constexpr uint32_t kMaxPropertyWords = 16384;

}  // namespace

std::unique_ptr<TXSession> TXSession::Open() {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
    if (i == screen) root = it.data->root;
  }

  const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WM_PID",        "WM_STATE",         kNoticeAtomName};
  constexpr size_t kCount = sizeof(names) / sizeof(names[0]);
  xcb_intern_atom_cookie_t cookies[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  }
  xcb_atom_t atoms[kCount] = {};
  for (size_t i = 0; i < kCount; ++i) {
    TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (r) atoms[i] = r->atom;
  }
  bool complete = root != XCB_WINDOW_NONE;
  for (xcb_atom_t a : atoms) complete = complete && a != XCB_ATOM_NONE;
  if (!complete) {
    xcb_disconnect(c);
    return nullptr;
  }
  const TAtoms known{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5]};
  return std::unique_ptr<TXSession>(new TXSession(c, root, known));
}

TXSession::~TXSession() {
  xcb_disconnect(c_);
}

bool TXSession::Broken() const {
  return xcb_connection_has_error(c_) != 0;
}

std::vector<uint32_t> TXSession::Words(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) const {
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, w, property, type, 0, kMaxPropertyWords), nullptr));
  if (!r || r->type != type || r->format != 32) return {};
  const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  return std::vector<uint32_t>(data, data + xcb_get_property_value_length(r.get()) / 4);
}

std::vector<std::string> TXSession::RawProperties(const std::vector<xcb_window_t>& windows,
                                                  xcb_atom_t property, xcb_atom_t type) const {
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(windows.size());
  for (xcb_window_t w : windows) {
    cookies.push_back(xcb_get_property(c_, 0, w, property, type, 0, kMaxPropertyWords));
  }
  std::vector<std::string> values(windows.size());
  for (size_t i = 0; i < cookies.size(); ++i) {
    TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(c_, cookies[i], nullptr));
    if (!r || r->type != type) continue;
    values[i].assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<size_t>(xcb_get_property_value_length(r.get())));
  }
  return values;
}

std::vector<xcb_window_t> TXSession::Children(xcb_window_t w) const {
  return Children(std::vector<xcb_window_t>{w}).front();
}

std::vector<std::vector<xcb_window_t>> TXSession::Children(
    const std::vector<xcb_window_t>& ws) const {
  std::vector<xcb_query_tree_cookie_t> cookies;
  cookies.reserve(ws.size());
  for (xcb_window_t w : ws) cookies.push_back(xcb_query_tree(c_, w));
  std::vector<std::vector<xcb_window_t>> children(ws.size());
  for (size_t i = 0; i < cookies.size(); ++i) {
    TReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, cookies[i], nullptr));
    if (!r) continue;
    const xcb_window_t* list = xcb_query_tree_children(r.get());
    children[i].assign(list, list + xcb_query_tree_children_length(r.get()));
  }
  return children;
}

xcb_window_t TXSession::Parent(xcb_window_t w) const {
  TReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
  return r ? r->parent : xcb_window_t{XCB_WINDOW_NONE};
}

bool TXSession::Viewable(xcb_window_t w) const {
  TReply<xcb_get_window_attributes_reply_t> r(
      xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
  return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

}  // namespace talvenor::clickhook
