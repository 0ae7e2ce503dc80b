#pragma once
// The Windows virtual-key codes that "key" messages carry. Both sides speak them whatever
// their own platform: the control turns its keyboard events into these, the host turns
// these into its own key events.

#include <cstdint>

namespace talvenor::remote::vk {

inline constexpr uint16_t kLButton = 0x01;
inline constexpr uint16_t kBack = 0x08;
inline constexpr uint16_t kTab = 0x09;
inline constexpr uint16_t kClear = 0x0C;
inline constexpr uint16_t kReturn = 0x0D;
inline constexpr uint16_t kShift = 0x10;
inline constexpr uint16_t kControl = 0x11;
inline constexpr uint16_t kMenu = 0x12;  // Alt
inline constexpr uint16_t kPause = 0x13;
inline constexpr uint16_t kCapital = 0x14;  // Caps Lock
inline constexpr uint16_t kEscape = 0x1B;
inline constexpr uint16_t kSpace = 0x20;
inline constexpr uint16_t kPrior = 0x21;  // Page Up
inline constexpr uint16_t kNext = 0x22;   // Page Down
inline constexpr uint16_t kEnd = 0x23;
inline constexpr uint16_t kHome = 0x24;
inline constexpr uint16_t kLeft = 0x25;
inline constexpr uint16_t kUp = 0x26;
inline constexpr uint16_t kRight = 0x27;
inline constexpr uint16_t kDown = 0x28;
inline constexpr uint16_t kSelect = 0x29;
inline constexpr uint16_t kPrint = 0x2A;
inline constexpr uint16_t kExecute = 0x2B;
inline constexpr uint16_t kSnapshot = 0x2C;
inline constexpr uint16_t kInsert = 0x2D;
inline constexpr uint16_t kDelete = 0x2E;
inline constexpr uint16_t kHelp = 0x2F;
inline constexpr uint16_t k0 = 0x30;  // '0' .. '9' are 0x30 .. 0x39
inline constexpr uint16_t kA = 0x41;  // 'A' .. 'Z' are 0x41 .. 0x5A
inline constexpr uint16_t kC = 0x43;
inline constexpr uint16_t kZ = 0x5A;
inline constexpr uint16_t kLWin = 0x5B;
inline constexpr uint16_t kRWin = 0x5C;
inline constexpr uint16_t kApps = 0x5D;
inline constexpr uint16_t kSleep = 0x5F;
inline constexpr uint16_t kNumpad0 = 0x60;  // .. kNumpad9 = 0x69
inline constexpr uint16_t kMultiply = 0x6A;
inline constexpr uint16_t kAdd = 0x6B;
inline constexpr uint16_t kSeparator = 0x6C;
inline constexpr uint16_t kSubtract = 0x6D;
inline constexpr uint16_t kDecimal = 0x6E;
inline constexpr uint16_t kDivide = 0x6F;
inline constexpr uint16_t kF1 = 0x70;  // .. kF24 = 0x87
inline constexpr uint16_t kF24 = 0x87;
inline constexpr uint16_t kNumLock = 0x90;
inline constexpr uint16_t kScroll = 0x91;
inline constexpr uint16_t kLShift = 0xA0;
inline constexpr uint16_t kRShift = 0xA1;
inline constexpr uint16_t kLControl = 0xA2;
inline constexpr uint16_t kRControl = 0xA3;
inline constexpr uint16_t kLMenu = 0xA4;
inline constexpr uint16_t kRMenu = 0xA5;
inline constexpr uint16_t kBrowserBack = 0xA6;
inline constexpr uint16_t kBrowserForward = 0xA7;
inline constexpr uint16_t kBrowserRefresh = 0xA8;
inline constexpr uint16_t kBrowserStop = 0xA9;
inline constexpr uint16_t kBrowserSearch = 0xAA;
inline constexpr uint16_t kBrowserFavorites = 0xAB;
inline constexpr uint16_t kBrowserHome = 0xAC;
inline constexpr uint16_t kVolumeMute = 0xAD;
inline constexpr uint16_t kVolumeDown = 0xAE;
inline constexpr uint16_t kVolumeUp = 0xAF;
inline constexpr uint16_t kMediaNext = 0xB0;
inline constexpr uint16_t kMediaPrev = 0xB1;
inline constexpr uint16_t kMediaStop = 0xB2;
inline constexpr uint16_t kMediaPlayPause = 0xB3;
inline constexpr uint16_t kLaunchMail = 0xB4;
inline constexpr uint16_t kOem1 = 0xBA;       // ;:
inline constexpr uint16_t kOemPlus = 0xBB;    // =+
inline constexpr uint16_t kOemComma = 0xBC;   // ,<
inline constexpr uint16_t kOemMinus = 0xBD;   // -_
inline constexpr uint16_t kOemPeriod = 0xBE;  // .>
inline constexpr uint16_t kOem2 = 0xBF;       // /?
inline constexpr uint16_t kOem3 = 0xC0;       // `~
inline constexpr uint16_t kOem4 = 0xDB;       // [{
inline constexpr uint16_t kOem5 = 0xDC;       // \|
inline constexpr uint16_t kOem6 = 0xDD;       // ]}
inline constexpr uint16_t kOem7 = 0xDE;       // '"
inline constexpr uint16_t kOem102 = 0xE2;     // the extra key of 102-key keyboards

inline constexpr bool IsLetter(uint16_t key) {
  return key >= kA && key <= kZ;
}
inline constexpr bool IsWinKey(uint16_t key) {
  return key == kLWin || key == kRWin;
}
inline constexpr bool IsShift(uint16_t key) {
  return key == kShift || key == kLShift || key == kRShift;
}
inline constexpr bool IsControl(uint16_t key) {
  return key == kControl || key == kLControl || key == kRControl;
}
inline constexpr bool IsAlt(uint16_t key) {
  return key == kMenu || key == kLMenu || key == kRMenu;
}
inline constexpr bool IsModifier(uint16_t key) {
  return IsShift(key) || IsControl(key) || IsAlt(key) || IsWinKey(key);
}

// Modifier flags of a keyboard or mouse event, as the control passes them along.
enum TShiftState : uint8_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
};

}  // namespace talvenor::remote::vk
