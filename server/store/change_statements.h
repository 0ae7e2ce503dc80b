#pragma once
// A client's change set on one table turned into statements: SQL text made of the schema's
// table and column names and parameter names only, with the values bound. Internal to the
// store library.

#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "server/store/password.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "server/store/uid_marks.h"

namespace talvenor::store {

struct TPlannedStatement {
  std::string Sql;  // empty: nothing to do
  TSqlParams Params;
};

struct TChangePlan {
  const TTableDef* Table = nullptr;
  std::vector<TPlannedStatement> Statements;  // one per change, in order
};

// Checks the whole change set before anything is written and throws TEngineError ("Изменения
// отклонены: ...") for a table other than USERS, GROUPS_USERS, BASES and GROUPS_BASES, a field
// that is not a column of it (or is given twice), a row of the wrong width, a value that does
// not fit its column, or an update or delete that could not say which row it means.
//   insert: the non-null fields of the new row;
//   update: the fields whose serialised value changed, for the row whose UID/PKEY equal the old
//           values (a null key must be null);
//   delete: the row whose fields all equal the old values.
// Byte streams, floats with a fraction, PASS and LAST_ENTER of USERS never identify a row
// (the server rewrites LAST_ENTER at every sign-in without a push); a non-empty PASS of
// USERS is written hashed.
// With `uids`, each insert writes the UID it was given, and negative UIDs (and PIDs of a
// folder table) name the rows given numbers earlier in the same set.
TChangePlan PlanChanges(TDialect dialect, std::string_view table, const TDataSet& changes,
                        const TPasswordCost& cost, const TGivenUids* uids = nullptr);

// USERS, GROUPS_USERS, BASES or GROUPS_BASES by name; anything else refuses the set.
const TTableDef& EditableTableOf(std::string_view table);

}  // namespace talvenor::store
