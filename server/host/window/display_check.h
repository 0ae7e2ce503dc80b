#pragma once
// Whether this program can show a window, asked before Qt starts: Qt ends the program when
// it finds no display.

namespace talvenor {

// QT_QPA_PLATFORM names the platform to use, or the X display named by DISPLAY accepts a
// connection.
bool HasDisplay();

}  // namespace talvenor
