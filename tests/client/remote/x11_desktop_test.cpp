// The X11 desktop on a private Xvfb: what it reads equals the screen and only what was drawn
// is read again; input arrives in a window as the keyboard layout gives it; Num Lock stays;
// the wallpaper goes and comes back.

// gtest before the X headers: X defines None, Bool and Status as macros.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/cursorfont.h>

#include "client/remote/host/x11/x11_desktop.h"

#include "client/remote/desktop/vk_codes.h"
#include "tests/client/remote/x11_test_window.h"
#include "tests/fixtures/xvfb_display.h"

namespace talvenor::remote {
namespace {

using test::TX11TestWindow;

uint32_t PixelAt(const TPixelView& v, int x, int y) {
  const uint8_t* p = v.Data + int64_t{y - v.Rect.Y} * v.Stride + int64_t{x - v.Rect.X} * 4;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.Name().empty()) << xvfb_.Error();
    std::string why;
    desk_ = x11::OpenX11Desktop(xvfb_.Name(), why);
    ASSERT_TRUE(desk_) << why;
  }
  TGrabResult Grab(bool full, TPixelView& v) {
    return desk_->Grab(desk_->Geometry(TCaptureArea{}), full, v);
  }

  test::TXvfbDisplay xvfb_;
  std::unique_ptr<IDesktopDevice> desk_;
};

TEST_F(X11Desktop, ReadsTheScreenAndAfterwardsOnlyTheRowsDrawn) {
  const TDeviceGeometry g = desk_->Geometry(TCaptureArea{});
  EXPECT_EQ(g.Area, (TScreenRect{0, 0, 640, 480}));
  EXPECT_EQ(g.Bits, 32);
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0xFF0000);
  ASSERT_TRUE(w.Ok());

  TPixelView v;
  ASSERT_EQ(Grab(true, v), TGrabResult::Grabbed);
  EXPECT_EQ(v.Rect, (TScreenRect{0, 0, 640, 480}));
  EXPECT_EQ(PixelAt(v, 150, 80), 0xFF0000u);
  EXPECT_EQ(PixelAt(v, 50, 20), 0x000000u);
  EXPECT_EQ(Grab(false, v), TGrabResult::Unchanged);

  w.Fill(20, 10, 30, 5, 0x00FF00);  // at 120,60 on the screen
  ASSERT_EQ(Grab(false, v), TGrabResult::Grabbed);
  EXPECT_EQ(v.Rect, (TScreenRect{120, 60, 30, 5}));
  EXPECT_EQ(PixelAt(v, 120, 60), 0x00FF00u);
  EXPECT_EQ(PixelAt(v, 149, 64), 0x00FF00u);
  EXPECT_EQ(Grab(false, v), TGrabResult::Unchanged);

  // A rectangle of the screen is read at its own origin; the primary monitor is the screen.
  TCaptureArea rect;
  rect.FullScreen = false;
  rect.Rect = {600, 440, 100, 100};
  EXPECT_EQ(desk_->Geometry(rect).Area, (TScreenRect{600, 440, 40, 40}));
  TCaptureArea primary;
  primary.AllMonitors = false;
  EXPECT_EQ(desk_->Geometry(primary).Area, (TScreenRect{0, 0, 640, 480}));
}

TEST_F(X11Desktop, PointerAndCursorShape) {
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  desk_->MovePointer(10, 10);
  const uint64_t before = desk_->Pointer().CursorSerial;
  XDefineCursor(w.Dpy(), DefaultRootWindow(w.Dpy()), XCreateFontCursor(w.Dpy(), XC_xterm));
  XSync(w.Dpy(), False);
  desk_->MovePointer(150, 70);
  TPointerState p;
  for (int i = 0; i < 200 && (p = desk_->Pointer()).CursorSerial == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(p.X, 150);
  EXPECT_EQ(p.Y, 70);
  EXPECT_NE(p.CursorSerial, before);
  const TCursorImage c = desk_->Cursor();
  // A named theme cursor is a standard shape; the core font's comes as an image.
  if (c.Standard < 0) {
    EXPECT_GT(c.Width, 0);
    EXPECT_EQ(c.Argb.size(), size_t(c.Width) * size_t(c.Height));
  } else {
    EXPECT_EQ(c.Standard, 4);
  }
}

TEST_F(X11Desktop, InputArrivesAsTheLayoutGivesIt) {
  TX11TestWindow w(xvfb_.Name(), 100, 50, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  desk_->MovePointer(150, 80);
  desk_->Button(TMouseButton::Left, true);
  desk_->Button(TMouseButton::Left, false);
  desk_->Button(TMouseButton::Right, true);
  desk_->Button(TMouseButton::Right, false);
  desk_->Wheel(1);
  ASSERT_TRUE(w.WaitFor([&](const XEvent&) { return w.Presses.size() >= 6; }));
  EXPECT_EQ(w.Presses,
            (std::vector<std::string>{"press 1 50 30", "release 1 50 30", "press 3 50 30",
                                      "release 3 50 30", "press 4 50 30", "release 4 50 30"}));

  // Keys by virtual-key code, Shift held by its own key.
  desk_->Key('A', true);
  desk_->Key('A', false);
  desk_->Key(vk::kShift, true);
  desk_->Key('B', true);
  desk_->Key('B', false);
  desk_->Key(vk::kShift, false);
  desk_->Key(vk::kOemComma, true);
  desk_->Key(vk::kOemComma, false);
  ASSERT_TRUE(w.WaitText(U"aB,")) << w.Typed.size();

  // Characters, also ones no key of the layout carries, and Caps Lock changes none of them.
  const std::u32string text = U"Hi, {ё€}!";
  XkbLockModifiers(w.Dpy(), XkbUseCoreKbd, LockMask, LockMask);
  XSync(w.Dpy(), False);
  for (char32_t ch : text) EXPECT_TRUE(desk_->TypeChar(ch));
  ASSERT_TRUE(w.WaitText(text));
  XkbStateRec st{};
  XkbGetState(w.Dpy(), XkbUseCoreKbd, &st);
  EXPECT_TRUE(st.locked_mods & LockMask);
  desk_->ResetKeyboard();
}

TEST_F(X11Desktop, NavigationKeysLeaveNumLockAsItWas) {
  TX11TestWindow w(xvfb_.Name(), 0, 0, 200, 100, 0x808080);
  ASSERT_TRUE(w.Ok());
  const unsigned num = XkbKeysymToModifiers(w.Dpy(), XK_Num_Lock);
  ASSERT_NE(num, 0u);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "Num Lock on" : "Num Lock off");
    XkbLockModifiers(w.Dpy(), XkbUseCoreKbd, num, on ? num : 0);
    XSync(w.Dpy(), False);
    w.KeySyms.clear();
    desk_->Key(vk::kHome, true);
    desk_->Key(vk::kHome, false);
    desk_->Key(vk::kDelete, true);
    desk_->Key(vk::kDelete, false);
    ASSERT_TRUE(w.WaitFor([&](const XEvent&) { return w.KeySyms.size() >= 2; }));
    EXPECT_EQ(w.KeySyms, (std::vector<unsigned long>{XK_Home, XK_Delete}));
    XkbStateRec st{};
    XkbGetState(w.Dpy(), XkbUseCoreKbd, &st);
    EXPECT_EQ((st.locked_mods & num) != 0, on);
  }
}

TEST_F(X11Desktop, TheRootWallpaperGoesAndComesBack) {
  // No wallpaper the desktop tells of: nothing to hide.
  EXPECT_FALSE(desk_->HideWallpaper());

  TX11TestWindow w(xvfb_.Name(), 600, 0, 10, 10, 0x808080);
  Display* d = w.Dpy();
  const Window root = DefaultRootWindow(d);
  const Pixmap pm = XCreatePixmap(d, root, 8, 8, static_cast<unsigned>(DefaultDepth(d, 0)));
  GC gc = XCreateGC(d, pm, 0, nullptr);
  XSetForeground(d, gc, 0x0000FF);
  XFillRectangle(d, pm, gc, 0, 0, 8, 8);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pm);
  XClearWindow(d, root);
  const Atom prop = XInternAtom(d, "_XROOTPMAP_ID", False);
  XChangeProperty(d, root, prop, XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pm), 1);
  XSync(d, False);

  TPixelView v;
  ASSERT_EQ(Grab(true, v), TGrabResult::Grabbed);
  EXPECT_EQ(PixelAt(v, 5, 5), 0x0000FFu);
  ASSERT_TRUE(desk_->HideWallpaper());
  ASSERT_EQ(Grab(false, v), TGrabResult::Grabbed);
  EXPECT_EQ(PixelAt(v, 5, 5), 0x000000u);
  ASSERT_TRUE(desk_->ShowWallpaper());
  ASSERT_EQ(Grab(false, v), TGrabResult::Grabbed);
  EXPECT_EQ(PixelAt(v, 5, 5), 0x0000FFu);
  EXPECT_FALSE(desk_->ShowWallpaper());  // shown already
}

}  // namespace
}  // namespace talvenor::remote
