#include "client/remote/host/x11/vk_keysyms.h"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "client/remote/desktop/vk_codes.h"

namespace talvenor::remote::x11 {

unsigned long KeysymOfVk(uint16_t key) {
  using namespace vk;
  if (key >= k0 && key <= k0 + 9) return XK_0 + (key - k0);
  if (IsLetter(key)) return XK_a + (key - kA);
  if (key >= kNumpad0 && key <= kNumpad0 + 9) return XK_KP_0 + (key - kNumpad0);
  if (key >= kF1 && key <= kF24) return XK_F1 + (key - kF1);
  switch (key) {
    case kBack: return XK_BackSpace;
    case kTab: return XK_Tab;
    case kClear: return XK_Clear;
    case kReturn: return XK_Return;
    case kShift:
    case kLShift: return XK_Shift_L;
    case kRShift: return XK_Shift_R;
    case kControl:
    case kLControl: return XK_Control_L;
    case kRControl: return XK_Control_R;
    case kMenu:
    case kLMenu: return XK_Alt_L;
    case kRMenu: return XK_Alt_R;
    case kPause: return XK_Pause;
    case kCapital: return XK_Caps_Lock;
    case kEscape: return XK_Escape;
    case kSpace: return XK_space;
    // The navigation keys have keys of their own under X, apart from the keypad's, so Num
    // Lock never changes what they do.
    case kPrior: return XK_Prior;
    case kNext: return XK_Next;
    case kEnd: return XK_End;
    case kHome: return XK_Home;
    case kLeft: return XK_Left;
    case kUp: return XK_Up;
    case kRight: return XK_Right;
    case kDown: return XK_Down;
    case kSelect: return XK_Select;
    case kPrint:
    case kSnapshot: return XK_Print;
    case kExecute: return XK_Execute;
    case kInsert: return XK_Insert;
    case kDelete: return XK_Delete;
    case kHelp: return XK_Help;
    case kLWin: return XK_Super_L;
    case kRWin: return XK_Super_R;
    case kApps: return XK_Menu;
    case kSleep: return XF86XK_Sleep;
    case kMultiply: return XK_KP_Multiply;
    case kAdd: return XK_KP_Add;
    case kSeparator: return XK_KP_Separator;
    case kSubtract: return XK_KP_Subtract;
    case kDecimal: return XK_KP_Decimal;
    case kDivide: return XK_KP_Divide;
    case kNumLock: return XK_Num_Lock;
    case kScroll: return XK_Scroll_Lock;
    case kBrowserBack: return XF86XK_Back;
    case kBrowserForward: return XF86XK_Forward;
    case kBrowserRefresh: return XF86XK_Refresh;
    case kBrowserStop: return XF86XK_Stop;
    case kBrowserSearch: return XF86XK_Search;
    case kBrowserFavorites: return XF86XK_Favorites;
    case kBrowserHome: return XF86XK_HomePage;
    case kVolumeMute: return XF86XK_AudioMute;
    case kVolumeDown: return XF86XK_AudioLowerVolume;
    case kVolumeUp: return XF86XK_AudioRaiseVolume;
    case kMediaNext: return XF86XK_AudioNext;
    case kMediaPrev: return XF86XK_AudioPrev;
    case kMediaStop: return XF86XK_AudioStop;
    case kMediaPlayPause: return XF86XK_AudioPlay;
    case kLaunchMail: return XF86XK_Mail;
    case kOem1: return XK_semicolon;
    case kOemPlus: return XK_equal;
    case kOemComma: return XK_comma;
    case kOemMinus: return XK_minus;
    case kOemPeriod: return XK_period;
    case kOem2: return XK_slash;
    case kOem3: return XK_grave;
    case kOem4: return XK_bracketleft;
    case kOem5: return XK_backslash;
    case kOem6: return XK_bracketright;
    case kOem7: return XK_apostrophe;
    case kOem102: return XK_less;
    default: return NoSymbol;
  }
}

unsigned long KeysymOfChar(char32_t ch) {
  switch (ch) {
    case U'\r':
    case U'\n': return XK_Return;
    case U'\t': return XK_Tab;
    case U'\b': return XK_BackSpace;
    case U'\x1b': return XK_Escape;
    default: break;
  }
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0x10FFFF) return NoSymbol;
  if (ch < 0x100) return ch;
  return 0x01000000UL | ch;
}

}  // namespace talvenor::remote::x11
