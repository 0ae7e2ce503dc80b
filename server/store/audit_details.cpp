#include "server/store/audit_details.h"

#include "common/text.h"
#include "server/store/audit_kinds.h"

namespace talvenor::store {

namespace {

const TValue kNull;

const TValue& At(const TRow& row, int field) {
  return field < 0 || static_cast<size_t>(field) >= row.size() ? kNull
                                                               : row[static_cast<size_t>(field)];
}

struct TKinds {
  const char* Insert;
  const char* Update;
  const char* Delete;
};

TKinds KindsOf(const TTableDef& table) {
  if (&table == &kUsersTable) return {audit::kUserInsert, audit::kUserUpdate, audit::kUserDelete};
  if (&table == &kGroupsUsersTable)
    return {audit::kUserFolderInsert, audit::kUserFolderUpdate, audit::kUserFolderDelete};
  if (&table == &kBasesTable) return {audit::kIbInsert, audit::kIbUpdate, audit::kIbDelete};
  return {audit::kIbFolderInsert, audit::kIbFolderUpdate, audit::kIbFolderDelete};
}

bool IsPassword(const TTableDef& table, std::string_view field) {
  return &table == &kUsersTable && SameText(field, "PASS");
}

}  // namespace

std::string AuditValueText(const TValue& v) {
  switch (v.Kind()) {
    case TValueKind::Null: return "пусто";
    case TValueKind::Boolean: return v.AsBoolean() ? "да" : "нет";
    case TValueKind::Integer:
    case TValueKind::LargeInt: return std::to_string(v.AsLargeInt());
    case TValueKind::DateTime: return v.AsDateTime().ToString();
    case TValueKind::Bytes: return "(" + std::to_string(v.TextRef().size()) + " байт)";
    case TValueKind::Text:
    case TValueKind::String: return "\"" + v.AsText() + "\"";
    default: return "(" + std::string(KindName(v.Kind())) + ")";
  }
}

std::vector<TAuditEntry> TableChangeEntries(std::string_view actor, const TTableDef& table,
                                            const TDataSet& changes, const TGivenUids& uids) {
  const TKinds kinds = KindsOf(table);
  const bool users = &table == &kUsersTable;
  const int uid_field = changes.FieldIndex("UID");
  const int name_field = changes.FieldIndex(users ? "LOGIN" : "CAPTION");
  std::vector<TAuditEntry> out;
  out.reserve(changes.Changes.size());
  for (size_t i = 0; i < changes.Changes.size(); ++i) {
    const TChange& ch = changes.Changes[i];
    TAuditEntry e;
    e.Actor = std::string(actor);
    const bool insert = ch.Kind == TChangeKind::Insert;
    const TRow& named = ch.Kind == TChangeKind::Delete ? ch.OldRow
                        : insert                       ? ch.NewRow
                                                       : ch.OldRow;
    e.Target = At(named, name_field).IsNull() ? std::string() : At(named, name_field).AsText();
    std::string uid;
    if (insert && i < uids.ForChange.size() && uids.ForChange[i])
      uid = std::to_string(*uids.ForChange[i]);
    else if (const TValue& v = At(named, uid_field); !v.IsNull())
      uid = AuditValueText(v);
    std::string details = std::string(table.Name) + (uid.empty() ? "" : " UID " + uid) + ":";
    bool first = true;
    auto add = [&](std::string part) {
      details += first ? " " : "; ";
      details += part;
      first = false;
    };
    switch (ch.Kind) {
      case TChangeKind::Insert:
        e.Kind = kinds.Insert;
        for (size_t f = 0; f < changes.Fields.size(); ++f) {
          const TValue& v = At(ch.NewRow, static_cast<int>(f));
          const std::string& name = changes.Fields[f].Name;
          if (v.IsNull() || SameText(name, "UID")) continue;
          if (IsPassword(table, name))
            add("PASS задан");
          else
            add(name + " = " + AuditValueText(v));
        }
        break;
      case TChangeKind::Update:
        e.Kind = kinds.Update;
        for (size_t f = 0; f < changes.Fields.size(); ++f) {
          const TValue& was = At(ch.OldRow, static_cast<int>(f));
          const TValue& now = At(ch.NewRow, static_cast<int>(f));
          if (was == now) continue;
          const std::string& name = changes.Fields[f].Name;
          if (IsPassword(table, name))
            add("PASS изменён");
          else
            add(name + ": " + AuditValueText(was) + " → " + AuditValueText(now));
        }
        break;
      case TChangeKind::Delete:
        e.Kind = kinds.Delete;
        break;
    }
    e.Details = std::move(details);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace talvenor::store
