#pragma once
// Running as a system account: root that starts the packaged server by hand (a foreground
// run, a store created from the command line) becomes the service's own account first, so
// that every file it makes in the service's folders stays the service's.

#include <string>

namespace talvenor::platform {

// Switches this process for good to the account `name` and its group (supplementary groups
// as the account has them), and sets HOME to its home folder. Call before any thread starts.
// False with the reason in `error` when the account is unknown or the switch is refused.
bool BecomeAccount(const std::string& name, std::string& error);

}  // namespace talvenor::platform
