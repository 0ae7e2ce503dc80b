#pragma once
// A remote session the gateway saw, as a row of the audit trail. The actor is the one who
// watched or moved files: the viewer of a desktop; of a file connection the administrator
// (the side that opened it when both are).

#include "server/gateway/gateway_hooks.h"
#include "server/store/audit_trail.h"

namespace talvenor {

store::TAuditEntry RemoteSessionEntry(const gateway::TRemoteSession& session);

// "hh:mm:ss" (hours beyond 99 as they come).
std::string DurationText(int64_t seconds);

}  // namespace talvenor
