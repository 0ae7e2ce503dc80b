#pragma once
// New rows carry negative placeholders as their UID until the server gives them numbers
// ("ChangeTable" answers which placeholder got which). The hub then rewrites its copies:
// the rows, the references of other tables to them, and the edits not sent yet.

#include <cstdint>
#include <map>
#include <string_view>

#include "client/core/client_tables.h"
#include "common/value.h"

namespace talvenor::client {

// Placeholder -> the number the server gave it.
using TGivenUids = std::map<int32_t, int32_t>;

// The numbers of a "ChangeTable" answer (null, or {ids: [{from, uid}, ...]}); entries for
// inserts without a placeholder (from 0) are left out.
TGivenUids GivenUidsOf(const TValue& answer);

// A placeholder for a new row of `table`: below every negative UID its rows and logged
// edits hold, so that two rows added before the answer never share one.
int32_t NextPlaceholder(const TDataSet& table);

// Rewrites the values of `column` that are placeholders of `ids`, in the rows and in the
// logged edits, without logging anything.
void RewriteUids(TDataSet& table, std::string_view column, const TGivenUids& ids);

// Rewrites every table that holds numbers of `table`: its own UID, a folder table's PID and
// the PID of its rows, the assignments' USER_UID or BASE_UID. Takes the tables' locks.
void ApplyGivenUids(TClientTables& tables, TTableId table, const TGivenUids& ids);

}  // namespace talvenor::client
