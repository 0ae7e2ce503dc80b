#include "client/remote/control/ui/qt_key_map.h"

#include <QKeyEvent>

#include "client/remote/desktop/vk_codes.h"

namespace talvenor::remote {

uint16_t VkOfQtKey(int key, bool keypad) {
  using namespace vk;
  if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return kNumpad0 + (key - Qt::Key_0);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return k0 + (key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return kA + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kF1 + (key - Qt::Key_F1);
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk: return kMultiply;
      case Qt::Key_Plus: return kAdd;
      case Qt::Key_Minus: return kSubtract;
      case Qt::Key_Period:
      case Qt::Key_Comma: return kDecimal;
      case Qt::Key_Slash: return kDivide;
      case Qt::Key_Enter: return kReturn;
      default: break;
    }
  }
  switch (key) {
    case Qt::Key_Backspace: return kBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kTab;
    case Qt::Key_Clear: return kClear;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kReturn;
    case Qt::Key_Shift: return kShift;
    case Qt::Key_Control: return kControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return kMenu;
    case Qt::Key_Pause: return kPause;
    case Qt::Key_CapsLock: return kCapital;
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Space: return kSpace;
    case Qt::Key_PageUp: return kPrior;
    case Qt::Key_PageDown: return kNext;
    case Qt::Key_End: return kEnd;
    case Qt::Key_Home: return kHome;
    case Qt::Key_Left: return kLeft;
    case Qt::Key_Up: return kUp;
    case Qt::Key_Right: return kRight;
    case Qt::Key_Down: return kDown;
    case Qt::Key_Select: return kSelect;
    case Qt::Key_Print: return kSnapshot;
    case Qt::Key_Execute: return kExecute;
    case Qt::Key_Insert: return kInsert;
    case Qt::Key_Delete: return kDelete;
    case Qt::Key_Help: return kHelp;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return kLWin;
    case Qt::Key_Super_R: return kRWin;
    case Qt::Key_Menu: return kApps;
    case Qt::Key_Sleep: return kSleep;
    case Qt::Key_NumLock: return kNumLock;
    case Qt::Key_ScrollLock: return kScroll;
    case Qt::Key_Back: return kBrowserBack;
    case Qt::Key_Forward: return kBrowserForward;
    case Qt::Key_Refresh: return kBrowserRefresh;
    case Qt::Key_Stop: return kBrowserStop;
    case Qt::Key_Search: return kBrowserSearch;
    case Qt::Key_Favorites: return kBrowserFavorites;
    case Qt::Key_HomePage: return kBrowserHome;
    case Qt::Key_VolumeMute: return kVolumeMute;
    case Qt::Key_VolumeDown: return kVolumeDown;
    case Qt::Key_VolumeUp: return kVolumeUp;
    case Qt::Key_MediaNext: return kMediaNext;
    case Qt::Key_MediaPrevious: return kMediaPrev;
    case Qt::Key_MediaStop: return kMediaStop;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return kMediaPlayPause;
    case Qt::Key_LaunchMail: return kLaunchMail;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return kOem1;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return kOemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return kOemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return kOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return kOemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return kOem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return kOem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return kOem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return kOem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return kOem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return kOem7;
    default: return 0;
  }
}

uint16_t VkOfXKeyCode(uint32_t code) {
  // The typing block of a PC keyboard by evdev code (X key code − 8), US positions.
  static constexpr uint16_t kRows[][2] = {
      {2, '1'},
      {3, '2'},
      {4, '3'},
      {5, '4'},
      {6, '5'},
      {7, '6'},
      {8, '7'},
      {9, '8'},
      {10, '9'},
      {11, '0'},
      {12, vk::kOemMinus},
      {13, vk::kOemPlus},
      {16, 'Q'},
      {17, 'W'},
      {18, 'E'},
      {19, 'R'},
      {20, 'T'},
      {21, 'Y'},
      {22, 'U'},
      {23, 'I'},
      {24, 'O'},
      {25, 'P'},
      {26, vk::kOem4},
      {27, vk::kOem6},
      {30, 'A'},
      {31, 'S'},
      {32, 'D'},
      {33, 'F'},
      {34, 'G'},
      {35, 'H'},
      {36, 'J'},
      {37, 'K'},
      {38, 'L'},
      {39, vk::kOem1},
      {40, vk::kOem7},
      {41, vk::kOem3},
      {43, vk::kOem5},
      {44, 'Z'},
      {45, 'X'},
      {46, 'C'},
      {47, 'V'},
      {48, 'B'},
      {49, 'N'},
      {50, 'M'},
      {51, vk::kOemComma},
      {52, vk::kOemPeriod},
      {53, vk::kOem2},
      {86, vk::kOem102},
  };
  if (code < 8) return 0;
  for (const auto& [evdev, key] : kRows)
    if (evdev == code - 8) return key;
  return 0;
}

uint16_t VkOfKeyEvent(const QKeyEvent& e) {
  const bool keypad = e.modifiers() & Qt::KeypadModifier;
  // The X key code is there only on X; the keypad keeps its own codes.
  if (!keypad)
    if (const uint16_t by_place = VkOfXKeyCode(e.nativeScanCode())) return by_place;
  if (const uint16_t by_key = VkOfQtKey(e.key(), keypad)) return by_key;
  return 0;
}

uint8_t ShiftOfKeyEvent(const QKeyEvent& e) {
  const Qt::KeyboardModifiers m = e.modifiers();
  uint8_t s = 0;
  if (m & Qt::ShiftModifier) s |= vk::ssShift;
  if (m & Qt::AltModifier) s |= vk::ssAlt;
  if (m & Qt::ControlModifier) s |= vk::ssCtrl;
  return s;
}

char32_t CharOfKeyEvent(const QKeyEvent& e) {
  const QList<uint> chars = e.text().toUcs4();
  if (chars.size() != 1 || chars[0] < 0x20 || chars[0] == 0x7F) return 0;
  return chars[0];
}

}  // namespace talvenor::remote
