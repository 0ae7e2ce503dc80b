#pragma once
// What libclickhook.so and the client agree on: the library's file, its two exports and the
// notice it sends. A middle-button press anywhere on the X display becomes a notice to the
// client's main window, the top-level window whose WM_CLASS (instance or class part) is
// "TfrmSCMain". The press itself is only watched, never grabbed: it still reaches the window
// under the pointer, so pasting with the middle button keeps working.
//
// On each press the library brings the main window forward (a _NET_ACTIVE_WINDOW request to
// the window manager, or raise and focus when none runs) and sends it a ClientMessage:
//   window        the main window; sent with an empty event mask, so it reaches only the
//                 client that created the window
//   message_type  the atom named kNoticeAtomName
//   format        32
//   data.l[0]     1174, the number of the middle-click notice in the main window's protocol
//   data.l[1]     the window that was in front when the button went down (0 when none)
//   data.l[2]     the process id of that window from its _NET_WM_PID, 0 when unknown
//   data.l[3]     the X server time of the press, for handing the focus back
//   data.l[4]     0

#include <cstdint>

namespace talvenor::clickhook {

inline constexpr char kLibraryFile[] = "libclickhook.so";
inline constexpr char kNoticeAtomName[] = "TALVENOR_CLICKHOOK";
inline constexpr uint32_t kMiddleClickNotice = 1174;

// Positions in the notice's data.l.
enum TNoticeSlot : int {
  kSlotNotice = 0,
  kSlotFrontWindow = 1,
  kSlotFrontPid = 2,
  kSlotTime = 3,
};

// The exports, looked up by name: void* Hook(void), int UnHook(void) (see clickhook.h).
using THookFunction = void* (*)();
using TUnHookFunction = int (*)();

}  // namespace talvenor::clickhook
