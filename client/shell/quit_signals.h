#pragma once
// SIGTERM and SIGINT (the session ending, Ctrl+C in a terminal) become a call on the GUI
// thread instead of killing the program, so that it ends like a user's Exit: the hook
// unloaded, the windows closed. Call once, after the application object exists.

#include <functional>

namespace talvenor::client {

void QuitOnSignals(std::function<void()> quit);

}  // namespace talvenor::client
