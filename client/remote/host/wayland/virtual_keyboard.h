#pragma once
// Key presses through a Wayland virtual keyboard (zwp_virtual_keyboard_v1). The keyboard
// carries a keymap of ours, compiled by xkbcommon from the layout the session names
// (XKB_DEFAULT_LAYOUT and its kin, else the US layout), and uploaded through a memfd. The
// compositor takes its modifier state only from us, so the state is kept here and sent
// after every key that changes it.
//
// Not thread-safe; the desktop calls it under the host's module lock.

#include <cstdint>
#include <set>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct wl_seat;

namespace talvenor::remote::wayland {

class TVirtualKeyboard {
 public:
  TVirtualKeyboard() = default;
  ~TVirtualKeyboard();
  TVirtualKeyboard(const TVirtualKeyboard&) = delete;
  TVirtualKeyboard& operator=(const TVirtualKeyboard&) = delete;

  // False with `why` set when the keymap cannot be made.
  bool Open(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, std::string& why);

  // False when no key of the keymap gives the keysym.
  bool Key(uint32_t keysym, bool down);
  // Presses and releases the key of a character at the level that gives it, with exactly
  // the modifiers of that level meanwhile (Caps Lock and held keys do not change it).
  bool Type(uint32_t keysym);
  // Releases every key still held.
  void Reset();

 private:
  struct TPlace {
    uint32_t Code = 0;  // xkb key code
    uint32_t Mods = 0;  // the modifier mask of the level
  };
  bool Find(uint32_t keysym, TPlace& place) const;
  void Send(uint32_t code, bool down);
  void SendModifiers(uint32_t depressed, uint32_t latched, uint32_t locked);
  void SendState();

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::set<uint32_t> held_;  // xkb key codes down through this keyboard
  uint32_t sent_[3] = {0, 0, 0};
  uint32_t time_ = 0;
};

}  // namespace talvenor::remote::wayland
