#pragma once
// talvenor-server in application mode with its settings window.

#include "platform/service_control.h"
#include "server/host/data_module.h"

namespace talvenor {

// Opens the window (which starts the server as its settings say) and runs until the window
// is closed, or until SIGTERM or SIGINT closes it. Returns the program's exit code. Runs on
// the main thread; `argc` and `argv` go to Qt and must live as long as the program.
int RunServerWindow(const TDMOptions& options, const platform::TServiceConfig& service, int& argc,
                    char** argv);

}  // namespace talvenor
