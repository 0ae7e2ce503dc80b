#pragma once
// talvenor-cli's "import-ad": the people of a directory container and every container below
// it become users of one folder by the same rules as the desktop client's import window,
// for administrators who keep Talvenor in step with the directory from a timer. Without
// --bind-dn the directory is signed in to with the Kerberos ticket of whoever runs it.

#include <cstdint>
#include <ostream>
#include <string>

#include "tools/cli.h"
#include "tools/launcher_commands.h"

namespace CLI {
class App;
}

namespace talvenor::cli {

struct TDirectoryCommands {
  CLI::App* ImportAd = nullptr;
  std::string Uri;
  std::string Base;
  std::string BindDn;
  int32_t Folder = 0;
  std::string LoginFrom = "cn";
  int PageSize = 500;
  bool DryRun = false;

  bool Parsed() const;
};

void AddDirectoryCommands(CLI::App& app, TDirectoryCommands& commands);

// Reads the directory first (a directory that cannot be read changes nothing), then signs
// in as `user` and sends the changes as one "ChangeTable".
int RunDirectoryCommand(const TDirectoryCommands& commands, const std::string& user,
                        const TSignedIn& signed_in, std::ostream& out, std::ostream& err,
                        const TCliEnvironment& env);

}  // namespace talvenor::cli
