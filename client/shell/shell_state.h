#pragma once
// The program-wide flags of the desktop shell, shared by its windows. GUI thread.

namespace talvenor::client {

struct TShellState {
  // "-minimize": the main window goes to the tray instead of showing; cleared once it has
  // been created.
  bool StartMinimized = false;
  // Set by Exit, Change user, a restart and the end of the session: closing the main window
  // then really closes it instead of hiding it into the tray.
  bool Closing = false;
  // Whether the desktop has a notification area. Without one nothing hides into the tray:
  // the windows minimise as usual, and closing the main window asks whether to quit.
  bool HasTray = false;
};

}  // namespace talvenor::client
