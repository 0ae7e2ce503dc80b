#pragma once
// A window of a test's own on an X display: filled with one colour, given the input focus,
// and recording what input reached it (typed text, clicks with their window position).

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace talvenor::test {

class TX11TestWindow {
 public:
  TX11TestWindow(const std::string& display, int x, int y, int w, int h, unsigned long rgb)
      : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    const Window root = DefaultRootWindow(dpy_);
    XSetWindowAttributes a{};
    a.override_redirect = True;  // no window manager: placed exactly where asked
    a.background_pixel = rgb;
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   ExposureMask | StructureNotifyMask;
    win_ = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                         CopyFromParent, InputOutput, CopyFromParent,
                         CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    WaitFor([&](const XEvent& e) { return e.type == MapNotify; });
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }
  ~TX11TestWindow() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  TX11TestWindow(const TX11TestWindow&) = delete;
  TX11TestWindow& operator=(const TX11TestWindow&) = delete;

  bool Ok() const { return dpy_ && win_; }
  Display* Dpy() const { return dpy_; }

  // Paints a rectangle of the window.
  void Fill(int x, int y, int w, int h, unsigned long rgb) {
    GC gc = XCreateGC(dpy_, win_, 0, nullptr);
    XSetForeground(dpy_, gc, rgb);
    XFillRectangle(dpy_, win_, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
  }
  void Move(int x, int y) {
    XMoveWindow(dpy_, win_, x, y);
    XSync(dpy_, False);
  }

  // Handles the events that came; returns when `done` holds or the time is up.
  template <class F>
  bool WaitFor(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        Record(e);
        if (done(e)) return true;
      }
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Waits until the typed text ends with `text`.
  bool WaitText(const std::u32string& text) {
    return WaitFor([&](const XEvent&) {
      return Typed.size() >= text.size() && Typed.substr(Typed.size() - text.size()) == text;
    });
  }

  std::u32string Typed;                // characters of key presses, in order
  std::vector<std::string> Presses;    // "press B X Y" / "release B X Y"
  std::vector<unsigned long> KeySyms;  // of key presses

 private:
  void Record(XEvent& e) {
    if (e.type == MappingNotify) {
      XRefreshKeyboardMapping(&e.xmapping);
    } else if (e.type == KeyPress) {
      char buf[16];
      KeySym sym = NoSymbol;
      XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
      // A code lent for a character this layout lacks may come before this connection has
      // taken in the new keyboard map; the server's current map has it.
      if (sym == NoSymbol) sym = ServerKeySym(e.xkey);
      KeySyms.push_back(sym);
      if (sym >= 0x20 && sym < 0x100) {
        Typed.push_back(static_cast<char32_t>(sym));
      } else if ((sym & 0xFF000000UL) == 0x01000000UL) {
        Typed.push_back(static_cast<char32_t>(sym & 0x00FFFFFFUL));
      } else if (sym == XK_Return) {
        Typed.push_back(U'\n');
      }
    } else if (e.type == ButtonPress || e.type == ButtonRelease) {
      Presses.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                        std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) + " " +
                        std::to_string(e.xbutton.y));
    }
  }

  KeySym ServerKeySym(const XKeyEvent& k) {
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(k.keycode), 1, &per);
    if (!map) return NoSymbol;
    const int level = (k.state & ShiftMask) && per > 1 ? 1 : 0;
    const KeySym sym = per > 0 ? map[level] : NoSymbol;
    XFree(map);
    return sym;
  }

  Display* dpy_ = nullptr;
  Window win_ = 0;
};

}  // namespace talvenor::test
