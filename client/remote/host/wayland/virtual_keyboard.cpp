#include "client/remote/host/wayland/virtual_keyboard.h"

#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "client/remote/host/wayland/shm_buffer.h"
#include "protocols/virtual-keyboard-unstable-v1-client.h"

namespace talvenor::remote::wayland {
namespace {

// Evdev key codes travel on the wire; xkb numbers the same keys 8 higher.
constexpr uint32_t kEvdevOffset = 8;

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TVirtualKeyboard::~TVirtualKeyboard() {
  Reset();
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

bool TVirtualKeyboard::Open(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat,
                            std::string& why) {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context_) {
    why = "xkbcommon has no context";
    return false;
  }
  // Empty names: xkbcommon takes the session's XKB_DEFAULT_* settings, else its defaults.
  xkb_rule_names names{};
  keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap_) {
    why = "No keyboard layout could be compiled (xkeyboard-config missing?)";
    return false;
  }
  state_ = xkb_state_new(keymap_);
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!state_ || !text) {
    std::free(text);
    why = "The keyboard layout could not be written out";
    return false;
  }
  const size_t size = std::strlen(text) + 1;  // the compositor expects the closing NUL
  const int fd = AnonymousFile(text, size);
  std::free(text);
  if (fd < 0) {
    why = "No memory for the keyboard layout";
    return false;
  }
  keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<uint32_t>(size));
  close(fd);
  return true;
}

bool TVirtualKeyboard::Find(uint32_t keysym, TPlace& place) const {
  // The key with the lowest level giving the keysym in the first layout, so that a letter
  // is its plain key and only what needs Shift or AltGr gets it.
  const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap_), hi = xkb_keymap_max_keycode(keymap_);
  for (xkb_level_index_t level = 0; level < 4; ++level) {
    for (xkb_keycode_t code = lo; code <= hi; ++code) {
      if (level >= xkb_keymap_num_levels_for_key(keymap_, code, 0)) continue;
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      if (n != 1 || syms[0] != keysym) continue;
      place.Code = code;
      place.Mods = 0;
      xkb_mod_mask_t masks[4];
      if (level > 0 &&
          xkb_keymap_key_get_mods_for_level(keymap_, code, 0, level, masks, 4) > 0) {
        place.Mods = masks[0];
      }
      return true;
    }
  }
  return false;
}

bool TVirtualKeyboard::Key(uint32_t keysym, bool down) {
  if (!keyboard_ || keysym == 0) return false;
  TPlace place;
  if (!Find(keysym, place)) return false;
  if (!down && !held_.count(place.Code)) return true;
  Send(place.Code, down);
  xkb_state_update_key(state_, place.Code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  SendState();
  return true;
}

bool TVirtualKeyboard::Type(uint32_t keysym) {
  if (!keyboard_ || keysym == 0) return false;
  TPlace place;
  if (!Find(keysym, place)) return false;
  SendModifiers(place.Mods, 0, 0);
  Send(place.Code, true);
  Send(place.Code, false);
  SendState();
  return true;
}

void TVirtualKeyboard::Reset() {
  if (!keyboard_) return;
  while (!held_.empty()) {
    const uint32_t code = *held_.begin();
    Send(code, false);
    xkb_state_update_key(state_, code, XKB_KEY_UP);
  }
  SendState();
}

void TVirtualKeyboard::Send(uint32_t code, bool down) {
  // Timestamps of one keyboard must not go back; two events in the same millisecond are
  // fine.
  const uint32_t now = NowMs();
  if (now > time_) time_ = now;
  zwp_virtual_keyboard_v1_key(keyboard_, time_, code - kEvdevOffset,
                              down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                   : WL_KEYBOARD_KEY_STATE_RELEASED);
  if (down) {
    held_.insert(code);
  } else {
    held_.erase(code);
  }
}

void TVirtualKeyboard::SendModifiers(uint32_t depressed, uint32_t latched, uint32_t locked) {
  sent_[0] = depressed;
  sent_[1] = latched;
  sent_[2] = locked;
  zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, latched, locked, 0);
}

void TVirtualKeyboard::SendState() {
  const uint32_t d = xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED);
  const uint32_t l = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED);
  const uint32_t k = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
  if (d != sent_[0] || l != sent_[1] || k != sent_[2]) SendModifiers(d, l, k);
}

}  // namespace talvenor::remote::wayland
