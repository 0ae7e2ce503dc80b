#pragma once
// talvenor-cli's "files": an administrator's scripts move files to and from a user's
// computer through the gateway, as the file browser does, on a portal login of their own.
// The user's Talvenor Host must be online.
//   files ls LOGIN PATH                          lists a folder ("" or "/" alone: the roots)
//   files get LOGIN REMOTE LOCAL                 LOCAL a file, or a folder to put it in
//   files put LOGIN LOCAL... [--to REMOTE_FOLDER] without --to: the user's inbox

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "net/pin_store.h"
#include "tools/cli.h"

namespace CLI {
class App;
}

namespace talvenor::cli {

// Exit codes of "files" beyond the common ones.
inline constexpr int kExitNotOnline = 3;  // the user's Talvenor Host did not answer
inline constexpr int kExitRefused = 4;    // refused: not an administrator, or not allowed
inline constexpr int kExitTransfer = 5;   // no such file, or it did not arrive whole

struct TFilesCommands {
  CLI::App* Files = nullptr;
  CLI::App* Ls = nullptr;
  CLI::App* Get = nullptr;
  CLI::App* Put = nullptr;
  std::string Login;
  std::string Path;
  std::string Remote, Local;
  std::vector<std::string> Locals;
  std::string To;
  bool Json = false;
  bool Verbose = false;
  int Seconds = 30;  // how long to wait for the user's host
  bool Parsed() const;
};

void AddFilesCommands(CLI::App& app, TFilesCommands& commands);

// Where and as whom the portal login goes.
struct TPortalLogin {
  std::string Host;
  uint16_t Port = 0;
  bool Tls = true;
  std::shared_ptr<net::TPinStore> Pins;
  net::TFirstContact FirstContact = net::TFirstContact::Refuse;
  std::string User, Password;
};

int RunFilesCommand(const TFilesCommands& commands, const TPortalLogin& login, std::ostream& out,
                    std::ostream& err, const TCliEnvironment& env);

}  // namespace talvenor::cli
