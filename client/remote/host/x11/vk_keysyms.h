#pragma once
// The X keysym that stands for a Windows virtual-key code of the wire. Keys that name a
// place on the keyboard (letters, digits, punctuation) give the keysym of the US layout's
// key there, so that pressing it gives whatever the current layout has at that place.

#include <cstdint>

namespace talvenor::remote::x11 {

// 0 (NoSymbol) for a code with no X counterpart.
unsigned long KeysymOfVk(uint16_t vk);

// The keysym that types a character (Latin-1 directly, the rest as Unicode keysyms).
unsigned long KeysymOfChar(char32_t ch);

}  // namespace talvenor::remote::x11
