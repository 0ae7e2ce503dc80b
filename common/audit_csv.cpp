#include "common/audit_csv.h"

#include "common/csv_writer.h"

namespace talvenor {

std::string AuditCellText(const TValue& v) {
  switch (v.Kind()) {
    case TValueKind::Null: return {};
    case TValueKind::DateTime: return v.AsDateTime().ToString();
    case TValueKind::Integer:
    case TValueKind::LargeInt: return std::to_string(v.AsLargeInt());
    default: return v.AsText();
  }
}

void WriteAuditCsv(std::ostream& out, const TDataSet& rows) {
  TCsvWriter csv(out);
  csv.Row({"Время", "Кто", "Действие", "Над кем / чем", "Подробности", "Секунд"});
  const int fields[] = {rows.FieldIndex("CREATED"), rows.FieldIndex("ACTOR"),
                        rows.FieldIndex("KIND"),    rows.FieldIndex("TARGET"),
                        rows.FieldIndex("DETAILS"), rows.FieldIndex("SECONDS")};
  std::vector<std::string> line(6);
  for (const TRow& row : rows.Rows) {
    for (size_t i = 0; i < 6; ++i) {
      const int f = fields[i];
      line[i] = f < 0 || static_cast<size_t>(f) >= row.size() ? std::string()
                                                              : AuditCellText(row[static_cast<size_t>(f)]);
    }
    csv.Row(line);
  }
}

}  // namespace talvenor
