#pragma once
// The wire's virtual-key code and modifier flags of a Qt key event. Keys that name a place
// on the keyboard (letters, digits, punctuation) are found by the key's position where the
// platform tells it (the X key code), so a Cyrillic layout's "ж" is still the key of ";";
// elsewhere by Qt's key.

#include <cstdint>

class QKeyEvent;

namespace talvenor::remote {

// 0 for a key without a code.
uint16_t VkOfKeyEvent(const QKeyEvent& e);
// vk::TShiftState flags of the event's modifiers.
uint8_t ShiftOfKeyEvent(const QKeyEvent& e);
// The character the key typed (0 for none or more than one).
char32_t CharOfKeyEvent(const QKeyEvent& e);

// The parts, for tests: by Qt key (with the keypad flag), and by X key code (evdev + 8).
uint16_t VkOfQtKey(int key, bool keypad);
uint16_t VkOfXKeyCode(uint32_t code);

}  // namespace talvenor::remote
