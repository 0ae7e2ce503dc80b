#include "server/gateway/user_params.h"

#include <algorithm>
#include <string>

#include "common/codec.h"
#include "net/server_module.h"

namespace talvenor::gateway {

namespace {

using net::TRemoteError;

bool IsSimple(TValueKind k) {
  switch (k) {
    case TValueKind::Null:
    case TValueKind::Boolean:
    case TValueKind::Integer:
    case TValueKind::LargeInt:
    case TValueKind::Float:
    case TValueKind::DateTime:
    case TValueKind::Text:
    case TValueKind::String: return true;
    default: return false;
  }
}

[[noreturn]] void Incompatible(const std::string& name) {
  throw TRemoteError("Incompatible Data Type (Field: " + name + ")");
}
[[noreturn]] void Unsupported(const std::string& name) {
  throw TRemoteError("Unsupported data type (Field: " + name + ")");
}

void CheckSize(const TRecord& params, size_t max_bytes) {
  const size_t size = Encode(TValue(params)).size();
  if (size > max_bytes)
    throw TRemoteError("User parameters too large (" + std::to_string(size) + " bytes, limit " +
                       std::to_string(max_bytes) + " bytes)");
}

// The given data set's rows, mapped by field name onto the stored one's fields.
void AppendRows(TDataSet& stored, const TDataSet& given) {
  std::vector<int> from(stored.Fields.size(), -1);
  for (size_t i = 0; i < stored.Fields.size(); ++i)
    from[i] = given.FieldIndex(stored.Fields[i].Name);
  for (const TRow& g : given.Rows) {
    TRow row(stored.Fields.size());
    for (size_t i = 0; i < row.size(); ++i)
      if (from[i] >= 0 && static_cast<size_t>(from[i]) < g.size()) row[i] = g[from[i]];
    stored.Rows.push_back(std::move(row));
  }
}

// A stored row matches a given row when every field of the given one has the same encoded
// value in the stored one.
bool RowMatches(const TDataSet& stored, const TRow& s, const TDataSet& given, const TRow& g) {
  for (size_t i = 0; i < given.Fields.size() && i < g.size(); ++i) {
    const int at = stored.FieldIndex(given.Fields[i].Name);
    if (at < 0 || static_cast<size_t>(at) >= s.size()) return false;
    if (Encode(s[at]) != Encode(g[i])) return false;
  }
  return true;
}

}  // namespace

void ParamsSet(TRecord& stored, const TRecord& given, size_t max_bytes) {
  TRecord out = stored;
  for (const TField& f : given) out.Set(f.Name, f.Value);
  CheckSize(out, max_bytes);
  stored = std::move(out);
}

void ParamsAdd(TRecord& stored, const TRecord& given, size_t max_bytes) {
  TRecord out = stored;
  std::vector<const TField*> fields;
  for (const TField& f : given) fields.push_back(&f);
  // Last field first, so that of a name given twice the first one is what stays.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    const TField& f = **it;
    TValue* cur = out.Find(f.Name);
    if (!cur) {
      out.Append(f.Name, f.Value);
      continue;
    }
    if (IsSimple(f.Value.Kind())) {
      *cur = f.Value;
      continue;
    }
    if (cur->Kind() != f.Value.Kind()) Incompatible(f.Name);
    switch (f.Value.Kind()) {
      case TValueKind::Record:
        for (const TField& sub : f.Value.AsRecord()) cur->AsRecord().Set(sub.Name, sub.Value);
        break;
      case TValueKind::Array: {
        TArray& a = cur->AsArray();
        const TArray& add = f.Value.AsArray();
        a.insert(a.end(), add.begin(), add.end());
        break;
      }
      case TValueKind::DataSet: AppendRows(cur->AsDataSet(), f.Value.AsDataSet()); break;
      default: Unsupported(f.Name);
    }
  }
  CheckSize(out, max_bytes);
  stored = std::move(out);
}

void ParamsDel(TRecord& stored, const TRecord& given) {
  TRecord out = stored;
  for (const TField& f : given) {
    TValue* cur = out.Find(f.Name);
    if (!cur) continue;
    if (IsSimple(f.Value.Kind())) {
      out.Remove(f.Name);
      continue;
    }
    if (cur->Kind() != f.Value.Kind()) Incompatible(f.Name);
    switch (f.Value.Kind()) {
      case TValueKind::Record:
        for (const TField& sub : f.Value.AsRecord())
          while (cur->AsRecord().Remove(sub.Name)) {
          }
        break;
      case TValueKind::Array: {
        const TArray& del = f.Value.AsArray();
        std::erase_if(cur->AsArray(), [&](const TValue& v) {
          return std::find(del.begin(), del.end(), v) != del.end();
        });
        break;
      }
      case TValueKind::DataSet: {
        TDataSet& ds = cur->AsDataSet();
        const TDataSet& del = f.Value.AsDataSet();
        std::erase_if(ds.Rows, [&](const TRow& s) {
          return std::any_of(del.Rows.begin(), del.Rows.end(),
                             [&](const TRow& g) { return RowMatches(ds, s, del, g); });
        });
        break;
      }
      default: Unsupported(f.Name);
    }
  }
  // No size check: deleting never grows the record, and a record that is too large must
  // still be editable downwards.
  stored = std::move(out);
}

bool ParamFlag(const TRecord& params, std::string_view name) {
  const TValue& v = params.Get(name);
  return v.Kind() == TValueKind::Boolean && v.AsBoolean();
}

bool ParamListHas(const TRecord& params, std::string_view list, std::string_view user) {
  const TValue& l = params.Get(list);
  if (l.Kind() != TValueKind::Record) return false;
  const TValue* v = l.AsRecord().Find(user);
  if (!v || v->IsNull()) return false;
  return v->Kind() != TValueKind::Boolean || v->AsBoolean();
}

}  // namespace talvenor::gateway
