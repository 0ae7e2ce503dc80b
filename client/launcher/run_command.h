#pragma once
// The launch of one IB assignment: which program, which switches, for every kind, mode and
// connection type; or why it cannot be launched. Pure decision over the assignment, the
// platform locations and the files that exist; nothing is started here.

#include <cstdint>

#include "client/launcher/launch_plan.h"
#include "client/launcher/platform_paths.h"
#include "common/datetime.h"
#include "common/domain.h"
#include "common/user_base_row.h"

namespace talvenor::launcher {

enum TLaunchMode : uint8_t {
  lmEnterprise = 0,    // user mode; "open" for programs and documents
  lmConfigurator = 1,  // 1C kinds only
  lmDebugger = 2,      // 1C 7.7 only
  lmMonitor = 3,       // 1C 7.7 only
};

struct TLaunchContext {
  TPlatformPaths Paths;            // with the defaults filled in (WithDefaults)
  TMachine Machine;                // the Wine prefix and program
  TRoles Roles;                    // the signed-in user's rights
  bool ShowConfigButtons = false;  // the server lets users without IB administration
                                   // start the Configurator ("config1c")
  bool Exclusive = false;          // 7.7: the page's "Монопольно" check box
  TDateTime Now;                   // for the lock period
};

// The plan for `node` (an IB node of the tree, or a folder: Nothing) in `mode`, with the IB's
// columns in `base` (the row of the same assignment). The login, password, run mode and
// assignment parameters come from the node.
TLaunchPlan RunCommand(const TUserBase1C& node, const TBaseLaunch& base, uint8_t mode,
                       const TLaunchContext& context);

// The lock notice's text when the IB is locked at `now` (LOCKED, and now within
// [LOCKED_DATE, LOCKED_DATE_END) where an empty date leaves that side open); else empty.
std::string LockNotice(const TBaseLaunch& base, TDateTime now);

}  // namespace talvenor::launcher
