#include "client/remote/host/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>

namespace talvenor::remote::x11 {

namespace {

struct TFreeDesc {
  void operator()(XkbDescPtr d) const { XkbFreeKeyboard(d, 0, True); }
};
using TDesc = std::unique_ptr<XkbDescRec, TFreeDesc>;

TDesc LoadMap(Display* dpy) {
  return TDesc(
      XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd));
}

// The real modifier that a virtual modifier's keysym (ISO_Level3_Shift) is bound to.
unsigned ModMaskOf(Display* dpy, XkbDescPtr xkb, unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0 || !xkb->map || !xkb->map->modmap) return 0;
  return xkb->map->modmap[code];
}

}  // namespace

TX11Keyboard::~TX11Keyboard() {
  Reset();
}

void TX11Keyboard::Fake(KeyCode code, bool down) {
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
}

bool TX11Keyboard::Key(unsigned long keysym, bool down) {
  if (keysym == NoSymbol) return false;
  TPlace place;
  KeyCode code = Find(keysym, place) ? place.Code : XKeysymToKeycode(dpy_, keysym);
  if (code == 0) return false;
  Fake(code, down);
  XFlush(dpy_);
  return true;
}

bool TX11Keyboard::Find(unsigned long keysym, TPlace& place) {
  const TDesc xkb = LoadMap(dpy_);
  if (!xkb || !xkb->map) return false;
  XkbStateRec state{};
  XkbGetState(dpy_, XkbUseCoreKbd, &state);
  const unsigned level3 = ModMaskOf(dpy_, xkb.get(), XK_ISO_Level3_Shift);
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    const int groups = XkbKeyNumGroups(xkb.get(), kc);
    if (groups == 0) continue;
    // A key with fewer groups than the current one wraps around, as the server does.
    const int group = state.group % groups;
    const int width = XkbKeyGroupWidth(xkb.get(), kc, group);
    for (int level = 0; level < width; ++level) {
      if (XkbKeySymEntry(xkb.get(), kc, level, group) != keysym) continue;
      // The modifiers that select this level: the key type's entry made of Shift and
      // level 3 only (level 1 needs none).
      bool found = level == 0;
      unsigned mask = 0;
      const XkbKeyTypePtr type = XkbKeyKeyType(xkb.get(), kc, group);
      for (int i = 0; !found && i < type->map_count; ++i) {
        const XkbKTMapEntryRec& e = type->map[i];
        if (!e.active || e.level != level) continue;
        const unsigned m = e.mods.mask;
        if (m == 0 || (m & ~(ShiftMask | level3)) != 0) continue;
        if ((m & level3) && level3 == 0) continue;
        mask = m;
        found = true;
      }
      if (!found) continue;
      place.Code = static_cast<KeyCode>(kc);
      place.Shift = (mask & ShiftMask) != 0;
      place.Level3 = level3 != 0 && (mask & level3) != 0;
      if (place.Level3 && XKeysymToKeycode(dpy_, XK_ISO_Level3_Shift) == 0) continue;
      return true;
    }
  }
  return false;
}

std::vector<KeyCode> TX11Keyboard::DownKeys(unsigned long keysym) {
  char keys[32];
  XQueryKeymap(dpy_, keys);
  std::vector<KeyCode> down;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(dpy_, &min_code, &max_code);
  for (int kc = min_code; kc <= max_code; ++kc) {
    if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
    if (XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(kc), 0, 0) == keysym)
      down.push_back(static_cast<KeyCode>(kc));
  }
  return down;
}

KeyCode TX11Keyboard::Borrow(unsigned long keysym) {
  if (const auto it = borrowed_.find(keysym); it != borrowed_.end()) return it->second;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(dpy_, &min_code, &max_code);
  int per = 0;
  KeySym* map =
      XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per);
  if (!map) return 0;
  KeyCode code = 0;
  // From the top: the highest codes are the ones keyboards leave empty.
  for (int kc = max_code; kc >= min_code && code == 0; --kc) {
    if (std::find(borrow_order_.begin(), borrow_order_.end(), kc) != borrow_order_.end()) continue;
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(kc - min_code) * per + i] == NoSymbol;
    if (empty) code = static_cast<KeyCode>(kc);
  }
  XFree(map);
  if (code == 0) {
    // Every spare code is lent: the oldest loan is taken back for this character.
    if (borrow_order_.empty()) return 0;
    code = borrow_order_.front();
    borrow_order_.erase(borrow_order_.begin());
    for (auto it = borrowed_.begin(); it != borrowed_.end(); ++it) {
      if (it->second == code) {
        borrowed_.erase(it);
        break;
      }
    }
  }
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(dpy_, code, 2, syms, 1);
  XSync(dpy_, False);
  borrowed_[keysym] = code;
  borrow_order_.push_back(code);
  return code;
}

bool TX11Keyboard::Type(unsigned long keysym) {
  if (keysym == NoSymbol) return false;
  TPlace place;
  if (!Find(keysym, place)) {
    place = TPlace{};
    place.Code = Borrow(keysym);
    if (place.Code == 0) return false;
  }
  XkbStateRec state{};
  XkbGetState(dpy_, XkbUseCoreKbd, &state);
  const bool caps = (state.locked_mods & LockMask) != 0;
  if (caps) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, 0);

  // Shift as the level needs it: pressed for the character, or the held Shift keys let go
  // meanwhile.
  const bool shifted = (state.base_mods & ShiftMask) != 0;
  std::vector<KeyCode> lifted;
  const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
  const KeyCode level3 = place.Level3 ? XKeysymToKeycode(dpy_, XK_ISO_Level3_Shift) : 0;
  if (place.Shift && !shifted && shift) Fake(shift, true);
  if (!place.Shift && shifted) {
    for (unsigned long s : {XK_Shift_L, XK_Shift_R})
      for (KeyCode c : DownKeys(s)) lifted.push_back(c);
    for (KeyCode c : lifted) Fake(c, false);
  }
  if (level3) Fake(level3, true);
  Fake(place.Code, true);
  Fake(place.Code, false);
  if (level3) Fake(level3, false);
  if (place.Shift && !shifted && shift) Fake(shift, false);
  for (KeyCode c : lifted) Fake(c, true);
  if (caps) XkbLockModifiers(dpy_, XkbUseCoreKbd, LockMask, LockMask);
  XFlush(dpy_);
  return true;
}

void TX11Keyboard::Reset() {
  if (borrow_order_.empty()) return;
  KeySym none[2] = {NoSymbol, NoSymbol};
  for (KeyCode code : borrow_order_) XChangeKeyboardMapping(dpy_, code, 2, none, 1);
  borrowed_.clear();
  borrow_order_.clear();
  XSync(dpy_, False);
}

}  // namespace talvenor::remote::x11
