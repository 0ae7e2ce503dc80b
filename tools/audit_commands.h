#pragma once
// talvenor-cli's "audit": reads the server's audit trail ("GetAudit") for a period, as the
// window "Журнал действий" does, and prints it as tab-separated lines or as CSV.
//   audit --from DATE --to DATE [--actor LOGIN] [--target NAME] [--kind KIND] [--csv]
// DATE is YYYY-MM-DD (from the start of that day / to its end) or YYYY-MM-DD HH:MM[:SS].

#include <ostream>
#include <string>

#include "common/datetime.h"
#include "tools/cli.h"
#include "tools/launcher_commands.h"

namespace CLI {
class App;
}

namespace talvenor::cli {

struct TAuditCommand {
  CLI::App* Audit = nullptr;
  std::string From, To, Actor, Target, Kind;
  bool Csv = false;
  bool Parsed() const;
};

void AddAuditCommand(CLI::App& app, TAuditCommand& command);

// A date of the command line; `end` makes a date alone the last moment of that day.
// Throws std::invalid_argument on anything else.
TDateTime ParseAuditDate(const std::string& text, bool end);

int RunAuditCommand(const TAuditCommand& command, const std::string& user,
                    const TSignedIn& signed_in, std::ostream& out, std::ostream& err);

}  // namespace talvenor::cli
