#pragma once
// Extra launch parameters as an administrator types them for an IB or an assignment
// (`P1C_EXEC_PARAMS`, `EXEC_PARAMS`), split into program arguments the way a shell would
// split them, without running one: nothing is expanded or executed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::launcher {

// Blanks (space, tab, line breaks) outside quotes separate arguments. Double or single
// quotes group text, blanks included, and are dropped ('/F"C:\My Base"' is one argument,
// '/FC:\My Base'); a quote of the other kind inside them is kept. A backslash is an ordinary
// character, so Windows paths stay as written. "" or '' alone is an empty argument.
// Returns nothing when a quote is left open.
std::optional<std::vector<std::string>> SplitParams(std::string_view text);

}  // namespace talvenor::launcher
