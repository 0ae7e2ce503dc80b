#pragma once
// What talvenor-cli takes from the process it runs in: environment variables, the terminal
// and signals. Kept apart from the commands, which tests run in-process.

#include "tools/cli.h"

namespace talvenor::cli {

// The pin file from XDG_CONFIG_HOME or HOME; the password from TALVENOR_PASSWORD, else typed
// at the terminal without echo, else the first line of standard input; SIGINT and SIGTERM
// end a poll (a second one ends the program at once).
TCliEnvironment ProcessEnvironment();

}  // namespace talvenor::cli
