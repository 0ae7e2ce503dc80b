#pragma once
// talvenor-cli: a command-line client of a server's "/$MSG" module for administrators'
// scripts and diagnostics. Everything but the process itself (arguments, streams, the
// pin file, the password prompt, the stop signal) comes in through RunCli, so that tests
// run it in-process.

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/launcher/platform_paths.h"

namespace talvenor::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // an error result, or no answer from the server
inline constexpr int kExitUsage = 2;   // the command line itself is wrong

struct TCliEnvironment {
  // Where certificate pins are kept; empty when no config folder is known.
  std::filesystem::path PinFile;
  // Asked for the password when --user comes without --password; nothing: none to be had.
  std::function<std::optional<std::string>(const std::string& login)> ReadPassword;
  // Asked for the directory password of import-ad's --bind-dn; nothing: none to be had.
  std::function<std::optional<std::string>(const std::string& name)> ReadLdapPassword;
  // Called as a poll starts: sets up what may end it early (the program's signal handler)
  // and returns the flag to watch. A poll ended so still signs out.
  std::function<const std::atomic<bool>*()> CatchStop;
  // The desktop client's settings of this user, for the platform locations of launch-plan.
  std::filesystem::path ClientSettings;
  // Where launch-plan looks for platforms; nothing: this machine.
  std::function<launcher::TMachine()> Machine;
  // The error stream is a terminal: long transfers show their progress there.
  bool ErrIsTerminal = false;
};

// Runs one command line; `args` excludes the program name. Returns the exit code.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const TCliEnvironment& env);

// The pin file in the user's config folder: $XDG_CONFIG_HOME/talvenor/pins, else
// ~/.config/talvenor/pins. Either variable may be null; a relative XDG_CONFIG_HOME is
// ignored, as the XDG rules say.
std::filesystem::path DefaultPinFile(const char* xdg_config_home, const char* home);

}  // namespace talvenor::cli
