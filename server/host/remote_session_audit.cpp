#include "server/host/remote_session_audit.h"

#include <cstdio>

#include "server/store/audit_kinds.h"

namespace talvenor {

namespace audit = store::audit;

std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

store::TAuditEntry RemoteSessionEntry(const gateway::TRemoteSession& s) {
  const bool desk = s.Kind == "desk";
  // A file connection is opened by either side; the trail names who moves files.
  const bool owner_acts = !desk && s.OwnerAdmin;
  store::TAuditEntry e;
  e.Actor = owner_acts ? s.Owner : s.Member;
  e.Target = owner_acts ? s.Member : s.Owner;
  const std::string what = desk ? "просмотр рабочего стола" : "файловый обмен";
  if (!s.Ended) {
    e.Kind = desk ? audit::kDeskStart : audit::kFileStart;
    e.Details = what + "; начало " + s.Start.ToString();
    return e;
  }
  e.Kind = desk ? audit::kDeskEnd : audit::kFileEnd;
  e.Seconds = s.Seconds;
  e.Details = what + "; начало " + s.Start.ToString() + ", конец " +
              s.Start.AddMs(int64_t{s.Seconds} * 1000).ToString() + ", длительность " +
              DurationText(s.Seconds);
  return e;
}

}  // namespace talvenor
