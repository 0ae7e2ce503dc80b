#pragma once
// Key presses on an X display through XTest, found in the current keyboard layout (XKB):
// a key by its keysym, and a character with whatever key and level give it in the current
// group. A character that no key of the layout carries is put on a spare key code for
// the moment (the key codes a keyboard leaves empty), which Reset gives back.
//
// Not thread-safe; the desktop calls it under the host's module lock. The display
// connection is the desktop's and outlives this object.

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <vector>

namespace talvenor::remote::x11 {

class TX11Keyboard {
 public:
  explicit TX11Keyboard(Display* display) : dpy_(display) {}
  ~TX11Keyboard();
  TX11Keyboard(const TX11Keyboard&) = delete;
  TX11Keyboard& operator=(const TX11Keyboard&) = delete;

  // False when no key gives the keysym.
  bool Key(unsigned long keysym, bool down);
  // Presses and releases the key of a character with the Shift and level-3 state it
  // needs, Caps Lock off meanwhile; the state is as it was afterwards.
  bool Type(unsigned long keysym);
  // Empties the borrowed spare key codes again.
  void Reset();

 private:
  struct TPlace {
    KeyCode Code = 0;
    bool Shift = false;
    bool Level3 = false;
  };
  // The key and modifiers that give `keysym` in the current group; false when none.
  bool Find(unsigned long keysym, TPlace& place);
  // A spare key code now carrying `keysym`; 0 when there is none.
  KeyCode Borrow(unsigned long keysym);
  void Fake(KeyCode code, bool down);
  // Key codes of `keysym` that are down now.
  std::vector<KeyCode> DownKeys(unsigned long keysym);

  Display* dpy_;
  std::map<unsigned long, KeyCode> borrowed_;  // by keysym
  std::vector<KeyCode> borrow_order_;          // oldest first, reused when none is left
};

}  // namespace talvenor::remote::x11
