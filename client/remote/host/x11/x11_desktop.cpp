#include "client/remote/host/x11/x11_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "client/remote/host/x11/vk_keysyms.h"
#include "client/remote/host/x11/x11_cursor_names.h"
#include "client/remote/host/x11/x11_keyboard.h"

namespace talvenor::remote::x11 {

const char* const kWaylandMessage =
    "Screen sharing needs an X11 session: this desktop runs on Wayland. Sign in to an X11 "
    "(Xorg) session to let an administrator see this screen.";

namespace {

// Xlib's default error handler ends the process. A request of this desktop that fails (an
// area that went away with a resolution change, shared memory refused by a remote display)
// must only fail that request, so errors are counted and the request's caller checks.
std::atomic<int> g_errors{0};

int CountError(Display*, XErrorEvent*) {
  g_errors.fetch_add(1);
  return 0;
}

void InstallErrorHandler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(CountError); });
}

// Runs `fn` and tells whether the server answered any of its requests with an error.
template <class F>
bool WithoutErrors(Display* dpy, F&& fn) {
  XSync(dpy, False);
  const int before = g_errors.load();
  fn();
  XSync(dpy, False);
  return g_errors.load() == before;
}

TScreenRect Intersect(const TScreenRect& a, const TScreenRect& b) {
  const int x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const int x1 = std::min(a.X + a.Width, b.X + b.Width);
  const int y1 = std::min(a.Y + a.Height, b.Y + b.Height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

class TX11Desktop : public IDesktopDevice {
 public:
  explicit TX11Desktop(Display* dpy) : dpy_(dpy), keyboard_(dpy) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    visual_ = DefaultVisual(dpy_, screen_);
    depth_ = DefaultDepth(dpy_, screen_);
    int n = 0;
    if (XPixmapFormatValues* f = XListPixmapFormats(dpy_, &n)) {
      for (int i = 0; i < n; ++i)
        if (f[i].depth == depth_) bpp_ = f[i].bits_per_pixel;
      XFree(f);
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    use_shm_ = XShmQueryVersion(dpy_, &major, &minor, &pixmaps) == True;
    XDamageQueryExtension(dpy_, &damage_event_, &major);
    damage_ = XDamageCreate(dpy_, root_, XDamageReportNonEmpty);
    region_ = XFixesCreateRegion(dpy_, nullptr, 0);
    XFixesQueryExtension(dpy_, &fixes_event_, &major);
    XFixesSelectCursorInput(dpy_, root_, XFixesDisplayCursorNotifyMask);
    have_randr_ = XRRQueryExtension(dpy_, &randr_event_, &major) == True;
    if (have_randr_) XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask);
    if (XFixesCursorImage* c = XFixesGetCursorImage(dpy_)) {
      serial_ = c->cursor_serial;
      XFree(c);
    }
    XFlush(dpy_);
  }

  ~TX11Desktop() override {
    keyboard_.Reset();
    DropImage();
    XFixesDestroyRegion(dpy_, region_);
    XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
  }

  TDeviceGeometry Geometry(const TCaptureArea& area) override {
    Drain();
    TDeviceGeometry g;
    g.Bits = bpp_;
    const TScreenRect root{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    if (!area.FullScreen) {
      g.Area = Intersect(area.Rect, root);
    } else if (area.AllMonitors) {
      g.Area = root;
    } else {
      g.Area = Intersect(Primary(root), root);
    }
    return g;
  }

  TGrabResult Grab(const TDeviceGeometry& g, bool full, TPixelView& view) override {
    Drain();
    if (g.Area.Empty() || !(bpp_ == 32 || bpp_ == 16)) return TGrabResult::Failed;
    if (!MatchesFormat()) return TGrabResult::Failed;
    // What was drawn since the last grab. The server tells when the damage stops being
    // empty, so a still screen costs no request here; a full grab takes it all the same, to
    // start afresh.
    TScreenRect changed;
    int n = 0;
    XRectangle* r = nullptr;
    if (damaged_ || full || !image_valid_) {
      damaged_ = false;
      XDamageSubtract(dpy_, damage_, None, region_);
      r = XFixesFetchRegion(dpy_, region_, &n);
    }
    if (r) {
      int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
      for (int i = 0; i < n; ++i) {
        x0 = std::min<int>(x0, r[i].x);
        y0 = std::min<int>(y0, r[i].y);
        x1 = std::max<int>(x1, r[i].x + r[i].width);
        y1 = std::max<int>(y1, r[i].y + r[i].height);
      }
      if (n > 0) changed = Intersect({x0, y0, x1 - x0, y1 - y0}, g.Area);
      XFree(r);
    }
    if (!EnsureImage(g.Area.Width, g.Area.Height)) return TGrabResult::Failed;
    if (full || !image_valid_) {
      changed = g.Area;
    } else if (changed.Empty()) {
      return TGrabResult::Unchanged;
    }
    // Whole rows of the area, read into their place in the image: one request, and the
    // image always holds the whole area as last read.
    const int top = changed.Y - g.Area.Y, rows = changed.Height;
    if (!ReadRows(g.Area, top, rows)) {
      image_valid_ = false;
      return TGrabResult::Failed;
    }
    image_valid_ = true;
    const int bytes = bpp_ / 8;
    const int left = changed.X - g.Area.X;
    view.Data = reinterpret_cast<const uint8_t*>(image_->data) +
                int64_t{top} * image_->bytes_per_line + int64_t{left} * bytes;
    view.Stride = image_->bytes_per_line;
    view.BytesPerPixel = bytes;
    view.Rect = {left, top, changed.Width, rows};
    return TGrabResult::Grabbed;
  }

  TPointerState Pointer() override {
    Drain();
    TPointerState p;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, root_, &root, &child, &p.X, &p.Y, &wx, &wy, &mask);
    p.CursorSerial = serial_;
    return p;
  }

  TCursorImage Cursor() override {
    TCursorImage c;
    XFixesCursorImage* img = XFixesGetCursorImage(dpy_);
    if (!img) return c;
    c.Serial = img->cursor_serial;
    c.HotX = img->xhot;
    c.HotY = img->yhot;
    if (img->name) c.Standard = StandardCursorOfName(img->name);
    if (c.Standard < 0) {
      c.Width = img->width;
      c.Height = img->height;
      c.Argb.resize(size_t{img->width} * img->height);
      // The pixels are longs holding 32-bit premultiplied ARGB.
      for (size_t i = 0; i < c.Argb.size(); ++i)
        c.Argb[i] = static_cast<uint32_t>(img->pixels[i] & 0xFFFFFFFFUL);
    }
    XFree(img);
    return c;
  }

  void MovePointer(int x, int y) override {
    XTestFakeMotionEvent(dpy_, screen_, x, y, CurrentTime);
    XFlush(dpy_);
  }

  void Button(TMouseButton button, bool down) override {
    const unsigned logical = button == TMouseButton::Left    ? 1
                             : button == TMouseButton::Right ? 3
                                                             : 2;
    XTestFakeButtonEvent(dpy_, Physical(logical), down ? True : False, CurrentTime);
    XFlush(dpy_);
  }

  void Wheel(int notches) override {
    const unsigned button = Physical(notches > 0 ? 4 : 5);
    for (int i = 0; i < std::min(std::abs(notches), 100); ++i) {
      XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
      XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    }
    XFlush(dpy_);
  }

  bool Key(uint16_t vk, bool down) override { return keyboard_.Key(KeysymOfVk(vk), down); }
  bool TypeChar(char32_t ch) override { return keyboard_.Type(KeysymOfChar(ch)); }
  void ResetKeyboard() override { keyboard_.Reset(); }

  // The wallpaper is the root window's background where the desktop keeps it there (the
  // desktop's "_XROOTPMAP_ID" names it); a desktop that draws its own background window
  // offers no way, and the host logs so.
  bool HideWallpaper() override {
    const Pixmap pixmap = RootPixmap();
    if (pixmap == None) return false;
    wallpaper_ = pixmap;
    XSetWindowBackground(dpy_, root_, BlackPixel(dpy_, screen_));
    XClearWindow(dpy_, root_);
    XSync(dpy_, False);  // the damage it makes is known before the next grab
    return true;
  }

  bool ShowWallpaper() override {
    if (wallpaper_ == None) return false;
    const Pixmap pixmap = wallpaper_;
    wallpaper_ = None;
    // Gone meanwhile (the desktop set another): the desktop's own drawing stands.
    return WithoutErrors(dpy_, [&] {
      XSetWindowBackgroundPixmap(dpy_, root_, pixmap);
      XClearWindow(dpy_, root_);
    });
  }

  std::string UserName() const override {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
  }

 private:
  // Handles the queued events: cursor changes and screen size changes.
  void Drain() {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == damage_event_ + XDamageNotify) {
        damaged_ = true;
      } else if (ev.type == fixes_event_ + XFixesCursorNotify) {
        serial_ = reinterpret_cast<XFixesCursorNotifyEvent*>(&ev)->cursor_serial;
      } else if (have_randr_ && ev.type == randr_event_ + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&ev);
        monitors_known_ = false;
      }
    }
  }

  TScreenRect Primary(const TScreenRect& root) {
    if (!have_randr_) return root;
    if (!monitors_known_) {
      monitors_known_ = true;
      primary_ = root;
      int n = 0;
      if (XRRMonitorInfo* m = XRRGetMonitors(dpy_, root_, True, &n)) {
        for (int i = 0; i < n; ++i) {
          if (m[i].primary || i == 0) primary_ = {m[i].x, m[i].y, m[i].width, m[i].height};
          if (m[i].primary) break;
        }
        XRRFreeMonitors(m);
      }
    }
    return primary_;
  }

  unsigned Physical(unsigned logical) {
    // With swapped buttons the pointer map turns the physical left into the logical right;
    // a viewer's left click means the logical one.
    unsigned char map[32];
    const int n = XGetPointerMapping(dpy_, map, sizeof map);
    for (int i = 0; i < n; ++i)
      if (map[i] == logical) return static_cast<unsigned>(i + 1);
    return logical;
  }

  bool MatchesFormat() const {
    if (bpp_ == 32)
      return visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
             visual_->blue_mask == 0xFF;
    return visual_->red_mask == 0xF800 && visual_->green_mask == 0x07E0 &&
           visual_->blue_mask == 0x1F;
  }

  bool EnsureImage(int w, int h) {
    if (image_ && image_->width == w && image_->height == h) return true;
    DropImage();
    if (use_shm_ && MakeShmImage(w, h)) return true;
    use_shm_ = false;
    const int bytes_per_line = w * (bpp_ / 8);
    plain_.assign(size_t(bytes_per_line) * size_t(h), 0);
    image_ = XCreateImage(dpy_, visual_, depth_, ZPixmap, 0, reinterpret_cast<char*>(plain_.data()),
                          w, h, 32, bytes_per_line);
    return image_ != nullptr;
  }

  bool MakeShmImage(int w, int h) {
    image_ = XShmCreateImage(dpy_, visual_, depth_, ZPixmap, nullptr, &shm_, w, h);
    if (!image_) return false;
    shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
    if (shm_.shmid < 0) return DropImage(), false;
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
      shm_.shmaddr = image_->data = nullptr;
      return DropImage(), false;
    }
    shm_.readOnly = False;
    attached_ = WithoutErrors(dpy_, [&] { XShmAttach(dpy_, &shm_); });
    // Marked for removal at once: it goes when both sides have let go, even after a crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached_) return DropImage(), false;
    return true;
  }

  void DropImage() {
    image_valid_ = false;
    if (!image_) return;
    if (attached_) {
      XShmDetach(dpy_, &shm_);
      XSync(dpy_, False);
      attached_ = false;
    }
    if (shm_.shmaddr) {
      shmdt(shm_.shmaddr);
      shm_.shmaddr = nullptr;
      if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    shm_.shmid = -1;
    image_->data = nullptr;  // the shared segment or plain_, never Xlib's to free
    XDestroyImage(image_);
    image_ = nullptr;
  }

  bool ReadRows(const TScreenRect& area, int top, int rows) {
    if (attached_) {
      // The request names the rows by the image's data offset into the segment.
      char* const base = image_->data;
      const int height = image_->height;
      image_->data = base + int64_t{top} * image_->bytes_per_line;
      image_->height = rows;
      const Status ok = XShmGetImage(dpy_, root_, image_, area.X, area.Y + top, AllPlanes);
      image_->data = base;
      image_->height = height;
      return ok != 0;
    }
    return WithoutErrors(dpy_, [&] {
      XGetSubImage(dpy_, root_, area.X, area.Y + top, static_cast<unsigned>(area.Width),
                   static_cast<unsigned>(rows), AllPlanes, ZPixmap, image_, 0, top);
    });
  }

  Pixmap RootPixmap() {
    const Atom prop = XInternAtom(dpy_, "_XROOTPMAP_ID", True);
    if (prop == None) return None;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Pixmap pixmap = None;
    if (XGetWindowProperty(dpy_, root_, prop, 0, 1, False, XA_PIXMAP, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1 && data) {
      pixmap = *reinterpret_cast<Pixmap*>(data);
    }
    if (data) XFree(data);
    return pixmap;
  }

  Display* const dpy_;
  TX11Keyboard keyboard_;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  int bpp_ = 0;
  bool use_shm_ = false;
  bool attached_ = false;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<uint8_t> plain_;
  bool image_valid_ = false;
  Damage damage_ = 0;
  int damage_event_ = 0;
  bool damaged_ = true;  // a damage notice came since the last subtraction
  XserverRegion region_ = 0;
  int fixes_event_ = 0;
  bool have_randr_ = false;
  int randr_event_ = 0;
  bool monitors_known_ = false;
  TScreenRect primary_;
  unsigned long serial_ = 0;
  Pixmap wallpaper_ = None;
};

}  // namespace

std::unique_ptr<IDesktopDevice> OpenX11Desktop(const std::string& display, std::string& why) {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (session && std::strcmp(session, "wayland") == 0) {
    why = kWaylandMessage;
    return nullptr;
  }
  InstallErrorHandler();
  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) {
    why = "Cannot open the X display" + (display.empty() ? std::string() : " " + display);
    return nullptr;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  const char* missing = nullptr;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    missing = "XTEST";
  } else if (!XFixesQueryExtension(dpy, &event, &error)) {
    missing = "XFIXES";
  } else if (!XDamageQueryExtension(dpy, &event, &error)) {
    missing = "DAMAGE";
  }
  if (missing) {
    XCloseDisplay(dpy);
    why = std::string("The X display lacks the ") + missing + " extension";
    return nullptr;
  }
  // XFixes must be told the version this client speaks before its requests are used.
  major = 5;
  minor = 0;
  XFixesQueryVersion(dpy, &major, &minor);
  major = 1;
  minor = 1;
  XDamageQueryVersion(dpy, &major, &minor);
  return std::make_unique<TX11Desktop>(dpy);
}

}  // namespace talvenor::remote::x11
