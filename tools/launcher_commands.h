#pragma once
// talvenor-cli's commands for the 1C launcher: "import-v8i" reads a starter list and imports
// its new IBs into an IB folder; "launch-plan" prints exactly what the desktop client would
// start on this machine for one of the user's IB assignments.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "common/value.h"
#include "net/client_module.h"
#include "tools/cli.h"

namespace CLI {
class App;
}

namespace talvenor::cli {

struct TLauncherCommands {
  CLI::App* ImportV8i = nullptr;
  CLI::App* LaunchPlan = nullptr;
  // import-v8i
  std::string File;
  int32_t Folder = 0;
  std::string Platform = "8.3";
  bool DryRun = false;
  // launch-plan
  int32_t Pkey = 0;
  int Mode = 0;
  std::string Paths;

  bool Parsed() const;
};

// Adds both subcommands to the tool's command line.
void AddLauncherCommands(CLI::App& app, TLauncherCommands& commands);

// One call on the signed-in session.
using TCaller = std::function<net::TCallResult(TFunction)>;
// Signs in as --user, runs the body with the login result and the caller, signs out; returns
// the body's exit code (or a failure of its own).
using TSignedIn =
    std::function<int(const std::function<int(const TRecord& login, const TCaller& call)>&)>;

// The desktop client's settings file of this user: $XDG_CONFIG_HOME/TalvenorHost/ConfigHost.ini,
// else ~/.config/...; empty when neither variable helps.
std::filesystem::path DefaultClientSettings(const char* xdg_config_home, const char* home);

// Runs the parsed command as `user`. Checks its own arguments before signing in.
int RunLauncherCommand(const TLauncherCommands& commands, const std::string& user,
                       const TSignedIn& signed_in, std::ostream& out, std::ostream& err,
                       const TCliEnvironment& env);

}  // namespace talvenor::cli
