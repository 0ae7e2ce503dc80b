#include "client/remote/host/wayland/wlr_desktop.h"

#include <linux/input-event-codes.h>
#include <pwd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "client/remote/host/wayland/virtual_keyboard.h"
#include "client/remote/host/wayland/wayland_events.h"
#include "client/remote/host/wayland/wlr_screencopy.h"
#include "client/remote/host/x11/vk_keysyms.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"
#include "protocols/wlr-screencopy-unstable-v1-client.h"
#include "protocols/wlr-virtual-pointer-unstable-v1-client.h"

namespace talvenor::remote::wayland {
namespace {

using namespace std::chrono_literals;

// How long the first copy of the screen may take: a compositor that renders nothing
// within it is not going to.
constexpr auto kFirstCopy = 2000ms;

TScreenRect Intersect(const TScreenRect& a, const TScreenRect& b) {
  const int x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const int x1 = std::min(a.X + a.Width, b.X + b.Width);
  const int y1 = std::min(a.Y + a.Height, b.Y + b.Height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The globals of the compositor this desktop needs.
struct TGlobals {
  wl_shm* Shm = nullptr;
  wl_seat* Seat = nullptr;
  wl_output* Output = nullptr;  // the first one announced
  int OutputX = 0, OutputY = 0;
  zwlr_screencopy_manager_v1* Screencopy = nullptr;
  zwlr_virtual_pointer_manager_v1* Pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* Keyboards = nullptr;

  ~TGlobals() {
    if (Keyboards) zwp_virtual_keyboard_manager_v1_destroy(Keyboards);
    if (Pointers) zwlr_virtual_pointer_manager_v1_destroy(Pointers);
    if (Screencopy) zwlr_screencopy_manager_v1_destroy(Screencopy);
    if (Output) wl_output_destroy(Output);
    if (Seat) wl_seat_destroy(Seat);
    if (Shm) wl_shm_destroy(Shm);
  }

  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* iface,
                       uint32_t version) {
    auto* g = static_cast<TGlobals*>(data);
    auto bind = [&](const wl_interface* i, uint32_t highest) {
      return wl_registry_bind(registry, name, i, std::min(version, highest));
    };
    if (std::strcmp(iface, wl_shm_interface.name) == 0 && !g->Shm) {
      g->Shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g->Seat) {
      g->Seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    } else if (std::strcmp(iface, wl_output_interface.name) == 0 && !g->Output) {
      g->Output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
      static const wl_output_listener listener = {
          &TGlobals::OnOutputGeometry, &TGlobals::OnOutputMode, &TGlobals::OnOutputDone,
          &TGlobals::OnOutputScale, nullptr, nullptr};
      wl_output_add_listener(g->Output, &listener, g);
    } else if (std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name) == 0) {
      g->Screencopy = static_cast<zwlr_screencopy_manager_v1*>(
          bind(&zwlr_screencopy_manager_v1_interface, 3));
    } else if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
      g->Pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
          bind(&zwlr_virtual_pointer_manager_v1_interface, 2));
    } else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
      g->Keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
          bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    }
  }
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

  static void OnOutputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t,
                               int32_t, const char*, const char*, int32_t) {
    auto* g = static_cast<TGlobals*>(data);
    g->OutputX = x;
    g->OutputY = y;
  }
  static void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
  static void OnOutputDone(void*, wl_output*) {}
  static void OnOutputScale(void*, wl_output*, int32_t) {}
};

// The connection, given up after everything made on it.
struct TConnection {
  wl_display* Display = nullptr;
  wl_registry* Registry = nullptr;
  ~TConnection() {
    if (Registry) wl_registry_destroy(Registry);
    if (Display) wl_display_disconnect(Display);
  }
};

class TWlrDesktop : public IDesktopDevice {
 public:
  TWlrDesktop(std::unique_ptr<TConnection> connection, std::unique_ptr<TGlobals> globals)
      : conn_(std::move(connection)),
        dpy_(conn_->Display),
        g_(std::move(globals)),
        copy_(g_->Screencopy, g_->Output, g_->Shm) {
    pointer_ = g_->Pointers && zwlr_virtual_pointer_manager_v1_get_version(g_->Pointers) >= 2
                   ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                         g_->Pointers, g_->Seat, g_->Output)
                   : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_->Pointers,
                                                                            g_->Seat);
    copy_.Request();
    wl_display_flush(dpy_);
  }

  bool OpenKeyboard(std::string& why) { return keyboard_.Open(g_->Keyboards, g_->Seat, why); }

  ~TWlrDesktop() override {
    keyboard_.Reset();
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    wl_display_flush(dpy_);
  }

  TDeviceGeometry Geometry(const TCaptureArea& area) override {
    TDeviceGeometry g;
    g.Bits = 32;
    if (!Settle()) return g;
    // Coordinates of this desktop are the output's own: it is the whole shared screen.
    const TScreenRect output{0, 0, copy_.Width(), copy_.Height()};
    g.Area = area.FullScreen ? output : Intersect(area.Rect, output);
    return g;
  }

  TGrabResult Grab(const TDeviceGeometry& g, bool full, TPixelView& view) override {
    if (g.Area.Empty() || !Settle()) return TGrabResult::Failed;
    TScreenRect changed;
    if (!PumpEvents(dpy_, 0ms)) return TGrabResult::Failed;
    copy_.Take(changed);
    changed = Intersect(changed, g.Area);
    const TScreenRect output{0, 0, copy_.Width(), copy_.Height()};
    if (!(Intersect(g.Area, output) == g.Area)) return TGrabResult::Failed;
    if (full) changed = g.Area;
    if (changed.Empty()) return TGrabResult::Unchanged;
    view.Data = copy_.Image() + int64_t{changed.Y} * copy_.Stride() + int64_t{changed.X} * 4;
    view.Stride = copy_.Stride();
    view.BytesPerPixel = 4;
    view.Rect = {changed.X - g.Area.X, changed.Y - g.Area.Y, changed.Width, changed.Height};
    return TGrabResult::Grabbed;
  }

  // Wayland tells no client where the pointer is: it is where this desktop put it last.
  TPointerState Pointer() override {
    TPointerState p;
    p.X = x_;
    p.Y = y_;
    p.CursorSerial = 1;
    return p;
  }

  // Nor what it looks like; the viewer shows its own arrow.
  TCursorImage Cursor() override {
    TCursorImage c;
    c.Serial = 1;
    c.Standard = 2;
    return c;
  }

  void MovePointer(int x, int y) override {
    if (!pointer_ || !copy_.Valid()) return;
    x_ = std::clamp(x, 0, copy_.Width() - 1);
    y_ = std::clamp(y, 0, copy_.Height() - 1);
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), static_cast<uint32_t>(x_),
                                            static_cast<uint32_t>(y_),
                                            static_cast<uint32_t>(copy_.Width()),
                                            static_cast<uint32_t>(copy_.Height()));
    zwlr_virtual_pointer_v1_frame(pointer_);
    wl_display_flush(dpy_);
  }

  void Button(TMouseButton button, bool down) override {
    if (!pointer_) return;
    // The compositor applies a left-handed setting of the user's own mouse to this one too.
    const uint32_t code = button == TMouseButton::Left    ? BTN_LEFT
                          : button == TMouseButton::Right ? BTN_RIGHT
                                                          : BTN_MIDDLE;
    zwlr_virtual_pointer_v1_button(pointer_, NowMs(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED
                                        : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    wl_display_flush(dpy_);
  }

  void Wheel(int notches) override {
    if (!pointer_ || notches == 0) return;
    const int n = std::clamp(notches, -100, 100);
    // Away from the user is a negative scroll on Wayland; 15 is a notch's usual length.
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, NowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_int(-15 * n), -n);
    zwlr_virtual_pointer_v1_frame(pointer_);
    wl_display_flush(dpy_);
  }

  bool Key(uint16_t vk, bool down) override {
    const bool ok = keyboard_.Key(static_cast<uint32_t>(x11::KeysymOfVk(vk)), down);
    wl_display_flush(dpy_);
    return ok;
  }
  bool TypeChar(char32_t ch) override {
    const bool ok = keyboard_.Type(static_cast<uint32_t>(x11::KeysymOfChar(ch)));
    wl_display_flush(dpy_);
    return ok;
  }
  void ResetKeyboard() override {
    keyboard_.Reset();
    wl_display_flush(dpy_);
  }

  // The wallpaper belongs to the desktop's own background client; no protocol reaches it.
  bool HideWallpaper() override { return false; }
  bool ShowWallpaper() override { return false; }

  std::string UserName() const override {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
  }

 private:
  // Until the first copy has come there is no picture and no size.
  bool Settle() {
    if (copy_.Broken()) return false;
    if (copy_.Valid()) return true;
    TScreenRect first;
    PumpUntil(dpy_, [&] { return copy_.Take(first) || copy_.Broken(); }, kFirstCopy);
    return copy_.Valid();
  }

  std::unique_ptr<TConnection> conn_;
  wl_display* dpy_;
  std::unique_ptr<TGlobals> g_;
  TWlrScreencopy copy_;
  TVirtualKeyboard keyboard_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  int x_ = 0, y_ = 0;
};

}  // namespace

std::unique_ptr<IDesktopDevice> OpenWlrDesktop(const std::string& display, std::string& why) {
  auto conn = std::make_unique<TConnection>();
  conn->Display = wl_display_connect(display.empty() ? nullptr : display.c_str());
  wl_display* dpy = conn->Display;
  if (!dpy) {
    why = "Cannot connect to the Wayland display" + (display.empty() ? std::string() : " " + display);
    return nullptr;
  }
  auto g = std::make_unique<TGlobals>();
  wl_registry* registry = conn->Registry = wl_display_get_registry(dpy);
  static const wl_registry_listener listener = {&TGlobals::OnGlobal, &TGlobals::OnGlobalRemove};
  wl_registry_add_listener(registry, &listener, g.get());
  // Twice: the globals first, then the output's geometry that binding it brought.
  wl_display_roundtrip(dpy);
  wl_display_roundtrip(dpy);
  const char* missing = nullptr;
  if (!g->Screencopy) {
    missing = "wlr-screencopy";
  } else if (!g->Pointers) {
    missing = "wlr-virtual-pointer";
  } else if (!g->Keyboards) {
    missing = "virtual-keyboard";
  } else if (!g->Shm || !g->Seat || !g->Output) {
    missing = "shared memory, seat or output";
  }
  if (missing) {
    g.reset();
    why = std::string("The Wayland compositor does not offer ") + missing;
    return nullptr;
  }
  auto desk = std::make_unique<TWlrDesktop>(std::move(conn), std::move(g));
  if (!desk->OpenKeyboard(why)) return nullptr;
  return desk;
}

}  // namespace talvenor::remote::wayland
