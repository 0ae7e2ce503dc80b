#pragma once
// What the shell needs of X11 beyond Qt: the window class of the main window (the middle-
// click hook finds the window by it) and handing the focus to another program's window.
// Every function does nothing unless the application runs on the xcb platform (offscreen
// tests, Wayland sessions). GUI thread.

#include <QWindow>

class QWidget;

#include <cstdint>

namespace talvenor::client::x11 {

// Whether the application talks to an X server.
bool Available();

// Sets both parts of WM_CLASS of `window` to `name`. Qt gives every top-level window of the
// application the same class, so the main window alone is renamed after it was created.
void SetWindowClass(WId window, const char* name);

// Gives `window` the input focus, as a pager would ask the window manager; without a window
// manager the focus is set directly. `time` is the X time of the user's action.
void ActivateWindow(uint32_t window, uint32_t time);

// Keeps `widget`'s window out of the task bar and the pager each time it is shown (a pop-up
// notice is no window of its own for the user). The window manager drops the states of a
// window that was hidden, so they are set again before every show.
void KeepOffTaskbar(QWidget* widget);

}  // namespace talvenor::client::x11
