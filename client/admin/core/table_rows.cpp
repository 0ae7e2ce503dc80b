#include "client/admin/core/table_rows.h"

namespace talvenor::client::admin {

std::optional<size_t> RowOfUid(const TDataSet& table, int32_t uid) {
  const int i = table.FieldIndex("UID");
  if (i < 0) return std::nullopt;
  for (size_t r = 0; r < table.Rows.size(); ++r) {
    const TValue& v = table.Rows[r][static_cast<size_t>(i)];
    const bool number = v.Kind() == TValueKind::Integer || v.Kind() == TValueKind::LargeInt;
    if (number && v.AsLargeInt() == uid) return r;
  }
  return std::nullopt;
}

}  // namespace talvenor::client::admin
