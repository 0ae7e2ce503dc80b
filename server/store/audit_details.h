#pragma once
// What the audit trail says about a client's table edits: one entry per changed row, named
// by its login (USERS) or caption (IBs and folders) as the row had it, with the changed
// columns as old → new. A password never appears, only that it was set or changed.
// Internal to the store library.

#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/audit_trail.h"
#include "server/store/schema.h"
#include "server/store/uid_marks.h"

namespace talvenor::store {

// `table` is USERS, GROUPS_USERS, BASES or GROUPS_BASES; `uids` what the inserts were given.
std::vector<TAuditEntry> TableChangeEntries(std::string_view actor, const TTableDef& table,
                                            const TDataSet& changes, const TGivenUids& uids);

// A value as the trail shows it: texts quoted, "пусто" for null, "да"/"нет", bytes counted.
std::string AuditValueText(const TValue& v);

}  // namespace talvenor::store
