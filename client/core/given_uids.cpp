#include "client/core/given_uids.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace talvenor::client {

namespace {

bool IsNumber(const TValue& v) {
  return v.Kind() == TValueKind::Integer || v.Kind() == TValueKind::LargeInt;
}

void Rewrite(TRow& row, int column, const TGivenUids& ids) {
  if (column < 0 || static_cast<size_t>(column) >= row.size()) return;
  TValue& v = row[static_cast<size_t>(column)];
  if (!IsNumber(v)) return;
  const auto it = ids.find(v.AsInteger());
  if (it != ids.end()) v = it->second;
}

}  // namespace

TGivenUids GivenUidsOf(const TValue& answer) {
  TGivenUids out;
  if (answer.Kind() != TValueKind::Record) return out;
  const TValue& list = answer.AsRecord().Get("ids");
  if (list.Kind() != TValueKind::Array) return out;
  for (const TValue& id : list.AsArray()) {
    if (id.Kind() != TValueKind::Record) continue;
    const int32_t from = id.AsRecord().Get("from").AsInteger();
    if (from < 0) out[from] = id.AsRecord().Get("uid").AsInteger();
  }
  return out;
}

int32_t NextPlaceholder(const TDataSet& table) {
  const int uid = table.FieldIndex("UID");
  int32_t lowest = 0;
  const auto look = [&](const TRow& row) {
    if (uid >= 0 && static_cast<size_t>(uid) < row.size() && IsNumber(row[uid]))
      lowest = std::min(lowest, row[uid].AsInteger());
  };
  for (const TRow& row : table.Rows) look(row);
  for (const TChange& ch : table.Changes) {
    look(ch.OldRow);
    look(ch.NewRow);
  }
  return lowest - 1;
}

void RewriteUids(TDataSet& table, std::string_view column, const TGivenUids& ids) {
  if (ids.empty()) return;
  const int c = table.FieldIndex(column);
  if (c < 0) return;
  for (TRow& row : table.Rows) Rewrite(row, c, ids);
  for (TChange& ch : table.Changes) {
    Rewrite(ch.OldRow, c, ids);
    Rewrite(ch.NewRow, c, ids);
  }
}

void ApplyGivenUids(TClientTables& tables, TTableId table, const TGivenUids& ids) {
  if (ids.empty()) return;
  std::vector<std::pair<TTableId, const char*>> refs;
  switch (table) {
    case TTableId::UsersTable:
      refs = {{TTableId::UsersTable, "UID"}, {TTableId::UsersBasesTable, "USER_UID"}};
      break;
    case TTableId::GUsersTable:
      refs = {{TTableId::GUsersTable, "UID"},
              {TTableId::GUsersTable, "PID"},
              {TTableId::UsersTable, "PID"}};
      break;
    case TTableId::BasesTable:
      refs = {{TTableId::BasesTable, "UID"}, {TTableId::UsersBasesTable, "BASE_UID"}};
      break;
    case TTableId::GBasesTable:
      refs = {{TTableId::GBasesTable, "UID"},
              {TTableId::GBasesTable, "PID"},
              {TTableId::BasesTable, "PID"}};
      break;
    default: return;
  }
  for (const auto& [t, column] : refs) {
    auto lock = tables.LockFor(t);
    RewriteUids(tables.Table(t), column, ids);
  }
}

}  // namespace talvenor::client
