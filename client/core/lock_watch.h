#pragma once
// The IB lock watch: once a second it warns the user of a lock that is about to start and
// closes the programs started in Enterprise mode for an IB whose lock is in force. It reads
// the user's own IB table ("1C", matched by BASE_UID), which every user with the 1C right
// has; the table of all IBs reaches administrators only. UI thread only.

#include <functional>
#include <string>

#include "client/core/alerts.h"
#include "client/core/client_tables.h"
#include "client/core/process_list.h"
#include "common/datetime.h"

namespace talvenor::client {

class TLockWatch {
 public:
  // `format` turns a date-time into the user's short date and long time.
  TLockWatch(TProcessList& list, const TClientTables& tables, IAlerts& alerts,
             std::function<std::string(TDateTime)> format);

  // One pass: the sweep, then, under the bases lock, each watched program from the last to
  // the first against the locked rows of the table. `now` is the local wall-clock time.
  void Pass(TDateTime now);

 private:
  TProcessList& list_;
  const TClientTables& tables_;
  IAlerts& alerts_;
  std::function<std::string(TDateTime)> format_;
};

// The user's short date and long time, without a time zone.
std::string FormatLockTime(TDateTime t);

}  // namespace talvenor::client
