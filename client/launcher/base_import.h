#pragma once
// Taking IBs found in starter lists into the IB table: which of them the table already
// holds, and the rows an import appends.

#include <cstdint>
#include <vector>

#include "common/domain.h"
#include "common/value.h"

namespace talvenor::launcher {

// Sets `Exist` of every record: a server IB exists when some row of `bases` (the IB table,
// columns by name) has the same P1C_8_SERVER and P1C_8_IB, a web IB when one has the same
// P1C_8_WEB, any other when one has its location in P1C_FILE_DB. Texts are compared without
// regard to letter case, folders also without a trailing "\" or "/".
void MarkExisting(std::vector<TImportBase>& found, const TDataSet& bases);

// The change set of the import: one insert into BASES per record, in order, with the UID
// placeholders -1, -2, ... (the server gives the numbers and answers which placeholder got
// which), PID `folder`, CAPTION, TYPE, LOCKED false, SHOWING true, AUTO_HIDE false, the
// location columns of the record and an empty COMMANDLINE.
TDataSet ImportChanges(const std::vector<TImportBase>& chosen, int32_t folder);

}  // namespace talvenor::launcher
