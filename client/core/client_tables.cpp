#include "client/core/client_tables.h"

#include "common/text.h"

namespace talvenor::client {

namespace {

struct TNames {
  TTableId Id;
  const char* Push;
  const char* Reply;
};
constexpr TNames kNames[] = {
    {TTableId::UsersTable, "USERS", "users"},
    {TTableId::GUsersTable, "GROUPS_USERS", "gusers"},
    {TTableId::BasesTable, "BASES", "bases"},
    {TTableId::GBasesTable, "GROUPS_BASES", "gbases"},
    {TTableId::UsersBasesTable, "USERS_BASES", "usersbases"},
    {TTableId::Bases1CTable, "1C", "1c"},
};

// Cells compared as the original's Locate did: numbers by value, texts exactly.
bool SameCell(const TValue& cell, const TValue& value) {
  try {
    switch (value.Kind()) {
      case TValueKind::Integer:
      case TValueKind::LargeInt: return !cell.IsNull() && cell.AsLargeInt() == value.AsLargeInt();
      case TValueKind::Text:
      case TValueKind::String: return !cell.IsNull() && cell.TextRef() == value.TextRef();
      default: return cell == value;
    }
  } catch (const TValueError&) {
    return false;  // a cell of another kind
  }
}

}  // namespace

const char* PushName(TTableId t) {
  return kNames[static_cast<size_t>(t)].Push;
}
const char* ReplyName(TTableId t) {
  return kNames[static_cast<size_t>(t)].Reply;
}

std::optional<TTableId> TableByPushName(std::string_view name) {
  const std::string upper = UpperCase(name);
  for (const TNames& n : kNames)
    if (upper == n.Push) return n.Id;
  return std::nullopt;
}

bool IsTracked(TTableId t) {
  return t == TTableId::UsersTable || t == TTableId::GUsersTable || t == TTableId::BasesTable ||
         t == TTableId::GBasesTable;
}

bool TClientTables::IsOpen(TTableId t) const {
  auto lock = LockFor(t);
  return Slot(t).Open;
}

void TClientTables::Replace(TTableId t, TDataSet data) {
  data.Changes.clear();
  data.TrackChanges = IsTracked(t);
  TDataSet old;
  {
    auto lock = LockFor(t);
    old = std::exchange(Slot(t).Data, std::move(data));
    Slot(t).Open = true;
  }
  // `old` is freed here, outside the lock.
}

void TClientTables::Clear() {
  for (TTableId t : kAllTables) {
    TDataSet old;
    auto lock = LockFor(t);
    old = std::exchange(Slot(t).Data, TDataSet());
    Slot(t).Open = false;
  }
}

std::optional<TDataSet> TClientTables::TakeChanges(TTableId t) {
  auto lock = LockFor(t);
  TDataSet& d = Slot(t).Data;
  if (!d.HasChanges()) return std::nullopt;
  TDataSet changes = d.ChangeSet();
  d.ClearChanges();
  return changes;
}

std::string TClientTables::UserLogin(int32_t uid) const {
  auto lock = LockUsers();
  const auto row = Locate(TTableId::UsersTable, "UID", TValue(uid));
  if (!row) return {};
  return Table(TTableId::UsersTable).Cell(*row, "LOGIN").AsText();
}

std::optional<size_t> TClientTables::Locate(TTableId t, std::string_view column,
                                            const TValue& value) const {
  const TDataSet& d = Table(t);
  const int f = d.FieldIndex(column);
  if (f < 0) return std::nullopt;
  for (size_t r = 0; r < d.Rows.size(); ++r)
    if (SameCell(d.Rows[r][static_cast<size_t>(f)], value)) return r;
  return std::nullopt;
}

}  // namespace talvenor::client
