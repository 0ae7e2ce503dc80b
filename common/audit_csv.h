#pragma once
// The rows of a "GetAudit" answer as CSV (csv_writer.h), one line per row under a heading:
// time, who, kind, whom, details, seconds. Shared by talvenor-cli and the window.

#include <ostream>

#include "common/value.h"

namespace talvenor {

// Writes the byte-order mark, the heading and every row of `rows`.
void WriteAuditCsv(std::ostream& out, const TDataSet& rows);

// One cell of an audit row as text ("" for null).
std::string AuditCellText(const TValue& v);

}  // namespace talvenor
