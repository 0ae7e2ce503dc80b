// A full-screen Wayland client for the desktop tests: grey at first, then the colour of the
// key it last received ("r" red, "g" green, "b" blue, in any case), with a white 16-pixel
// square whose bottom right corner is the pointer (up and left of it, so that a cursor the
// compositor draws does not cover it). It draws only on input, so a still screen stays still.
//
// wayland_test_client <display>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/remote/host/wayland/shm_buffer.h"
#include "client/remote/host/wayland/wayland_events.h"
#include "protocols/xdg-shell-client.h"

using talvenor::remote::wayland::TShmBuffer;

namespace {

constexpr int kSquare = 16;

struct TClient {
  wl_display* dpy = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  xdg_wm_base* wm = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  TShmBuffer buffers[2];
  bool busy[2] = {false, false};
  bool pending = false;
  int width = 0, height = 0;
  uint32_t colour = 0x404040;
  int px = -100, py = -100;
  bool configured = false;
  xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;

  // Draws everything into a free buffer and tells the compositor what changed.
  void Draw(int dx, int dy, int dw, int dh) {
    if (!configured || width <= 0) return;
    int i = busy[0] ? 1 : 0;
    if (busy[i]) {
      pending = true;  // both still read: drawn again when one comes back
      return;
    }
    pending = false;
    TShmBuffer& b = buffers[i];
    if (!b.Fits(width, height, width * 4, WL_SHM_FORMAT_XRGB8888)) {
      b.Make(shm, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
      static const wl_buffer_listener l = {&TClient::OnRelease};
      wl_buffer_add_listener(b.Buffer(), &l, this);
    }
    auto* p = reinterpret_cast<uint32_t*>(b.Data());
    std::fill(p, p + size_t(width) * height, colour);
    for (int y = std::max(py, 0); y < std::min(py + kSquare, height); ++y)
      for (int x = std::max(px, 0); x < std::min(px + kSquare, width); ++x)
        p[size_t(y) * width + x] = 0xFFFFFF;
    busy[i] = true;
    wl_surface_attach(surface, b.Buffer(), 0, 0);
    wl_surface_damage_buffer(surface, dx, dy, dw, dh);
    wl_surface_commit(surface);
  }
  void DrawAll() { Draw(0, 0, width, height); }

  static void OnRelease(void* data, wl_buffer* buffer) {
    auto* c = static_cast<TClient*>(data);
    for (int i = 0; i < 2; ++i)
      if (c->buffers[i].Buffer() == buffer) c->busy[i] = false;
    if (c->pending) c->DrawAll();
  }

  static void OnGlobal(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    auto* c = static_cast<TClient*>(data);
    if (!std::strcmp(iface, wl_compositor_interface.name))
      c->compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (!std::strcmp(iface, wl_shm_interface.name))
      c->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (!std::strcmp(iface, wl_seat_interface.name))
      c->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
    else if (!std::strcmp(iface, xdg_wm_base_interface.name))
      c->wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
  }
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

  static void OnPing(void*, xdg_wm_base* wm, uint32_t serial) { xdg_wm_base_pong(wm, serial); }
  static void OnSurfaceConfigure(void* data, xdg_surface* s, uint32_t serial) {
    auto* c = static_cast<TClient*>(data);
    xdg_surface_ack_configure(s, serial);
    c->configured = true;
    c->DrawAll();
  }
  static void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    auto* c = static_cast<TClient*>(data);
    if (w > 0 && h > 0) {
      c->width = w;
      c->height = h;
    } else if (c->width == 0) {
      c->width = 1280;
      c->height = 800;
    }
  }
  static void OnClose(void*, xdg_toplevel*) {}

  static void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* c = static_cast<TClient*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
      void* m = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (m != MAP_FAILED) {
        if (c->state) xkb_state_unref(c->state);
        if (c->keymap) xkb_keymap_unref(c->keymap);
        c->keymap = xkb_keymap_new_from_string(c->xkb, static_cast<const char*>(m),
                                               XKB_KEYMAP_FORMAT_TEXT_V1,
                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
        c->state = c->keymap ? xkb_state_new(c->keymap) : nullptr;
        munmap(m, size);
      }
    }
    close(fd);
  }
  static void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
  static void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
  static void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t st) {
    auto* c = static_cast<TClient*>(data);
    if (st != WL_KEYBOARD_KEY_STATE_PRESSED || !c->state) return;
    switch (xkb_keysym_to_lower(xkb_state_key_get_one_sym(c->state, key + 8))) {
      case XKB_KEY_r: c->colour = 0xFF0000; break;
      case XKB_KEY_g: c->colour = 0x00FF00; break;
      case XKB_KEY_b: c->colour = 0x0000FF; break;
      default: return;
    }
    c->DrawAll();
  }
  static void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t d, uint32_t l, uint32_t k,
                          uint32_t group) {
    auto* c = static_cast<TClient*>(data);
    if (c->state) xkb_state_update_mask(c->state, d, l, k, 0, 0, group);
  }
  static void OnRepeat(void*, wl_keyboard*, int32_t, int32_t) {}

  // Devices come and go with each desktop under test; the compositor makes the old objects
  // inert when they go.
  static void OnCapabilities(void* data, wl_seat* seat, uint32_t caps) {
    auto* c = static_cast<TClient*>(data);
    if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && c->keyboard) {
      wl_keyboard_release(c->keyboard);
      c->keyboard = nullptr;
    }
    if (!(caps & WL_SEAT_CAPABILITY_POINTER) && c->pointer) {
      wl_pointer_release(c->pointer);
      c->pointer = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c->keyboard) {
      static const wl_keyboard_listener kl = {&TClient::OnKeymap,    &TClient::OnEnter,
                                              &TClient::OnLeave,     &TClient::OnKey,
                                              &TClient::OnModifiers, &TClient::OnRepeat};
      c->keyboard = wl_seat_get_keyboard(seat);
      wl_keyboard_add_listener(c->keyboard, &kl, c);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c->pointer) {
      static const wl_pointer_listener pl = {
          &TClient::OnPointerEnter,
          &TClient::OnPointerLeave,
          &TClient::OnMotion,
          [](void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {},
          [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
          [](void*, wl_pointer*) {},
          [](void*, wl_pointer*, uint32_t) {},
          [](void*, wl_pointer*, uint32_t, uint32_t) {},
          [](void*, wl_pointer*, uint32_t, int32_t) {},
          nullptr};
      c->pointer = wl_seat_get_pointer(seat);
      wl_pointer_add_listener(c->pointer, &pl, c);
    }
  }

  static void OnPointerEnter(void* data, wl_pointer* p, uint32_t, wl_surface*, wl_fixed_t x,
                             wl_fixed_t y) {
    OnMotion(data, p, 0, x, y);
  }
  static void OnPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
  static void OnMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t fx, wl_fixed_t fy) {
    auto* c = static_cast<TClient*>(data);
    const int ox = c->px, oy = c->py;
    c->px = wl_fixed_to_int(fx) - kSquare;
    c->py = wl_fixed_to_int(fy) - kSquare;
    const int x0 = std::min(ox, c->px), y0 = std::min(oy, c->py);
    const int x1 = std::max(ox, c->px) + kSquare, y1 = std::max(oy, c->py) + kSquare;
    c->Draw(x0, y0, x1 - x0, y1 - y0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wayland_test_client <display>\n");
    return 2;
  }
  TClient c;
  c.dpy = wl_display_connect(argv[1]);
  if (!c.dpy) return 1;
  wl_registry* r = wl_display_get_registry(c.dpy);
  static const wl_registry_listener rl = {&TClient::OnGlobal, &TClient::OnGlobalRemove};
  wl_registry_add_listener(r, &rl, &c);
  wl_display_roundtrip(c.dpy);
  if (!c.compositor || !c.shm || !c.seat || !c.wm) return 1;
  static const xdg_wm_base_listener wl = {&TClient::OnPing};
  xdg_wm_base_add_listener(c.wm, &wl, &c);
  // A headless seat has no keyboard or pointer until the desktop under test makes its
  // virtual ones.
  static const wl_seat_listener seat_listener = {&TClient::OnCapabilities,
                                                 [](void*, wl_seat*, const char*) {}};
  wl_seat_add_listener(c.seat, &seat_listener, &c);
  c.surface = wl_compositor_create_surface(c.compositor);
  c.xsurface = xdg_wm_base_get_xdg_surface(c.wm, c.surface);
  static const xdg_surface_listener sl = {&TClient::OnSurfaceConfigure};
  xdg_surface_add_listener(c.xsurface, &sl, &c);
  c.toplevel = xdg_surface_get_toplevel(c.xsurface);
  static const xdg_toplevel_listener tl = {&TClient::OnToplevelConfigure, &TClient::OnClose};
  xdg_toplevel_add_listener(c.toplevel, &tl, &c);
  xdg_toplevel_set_title(c.toplevel, "talvenor-test");
  xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
  wl_surface_commit(c.surface);
  std::puts("started");
  std::fflush(stdout);
  while (wl_display_dispatch(c.dpy) >= 0) {
  }
  return 0;
}
