#include "server/store/change_statements.h"

#include <cmath>
#include <unordered_set>

#include "common/codec.h"
#include "common/text.h"
#include "server/store/engine.h"
#include "server/store/login_rules.h"

namespace talvenor::store {

namespace {

// A name from a client, cut short enough for an error text at a character boundary.
std::string Shown(std::string_view name) {
  constexpr size_t kMax = 64;
  if (name.size() > kMax) {
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return IsValidUtf8(name) ? std::string(name) : std::string("?");
}

[[noreturn]] void Refuse(const std::string& why) {
  throw TEngineError("Изменения отклонены: " + why);
}

// The tables that client edits may change.
const TTableDef* EditableTable(std::string_view name) {
  for (const TTableDef* t : {&kUsersTable, &kGroupsUsersTable, &kBasesTable, &kGroupsBasesTable})
    if (SameText(t->Name, name)) return t;
  return nullptr;
}

class TPlanner {
 public:
  TPlanner(TDialect dialect, const TTableDef& table, const TDataSet& changes,
           const TPasswordCost& cost, const TGivenUids* uids)
      : dialect_(dialect), table_(table), changes_(changes), cost_(cost), uids_(uids) {}

  std::vector<TPlannedStatement> Plan() {
    MapColumns();
    std::vector<TPlannedStatement> out;
    out.reserve(changes_.Changes.size());
    for (size_t i = 0; i < changes_.Changes.size(); ++i) out.push_back(PlanOne(i));
    return out;
  }

 private:
  void MapColumns() {
    std::unordered_set<const TColumnDef*> seen;
    for (const TFieldDef& f : changes_.Fields) {
      const TColumnDef* c = FindColumn(table_, f.Name);
      if (!c) Refuse("поля \"" + Shown(f.Name) + "\" нет в таблице " + std::string(table_.Name));
      if (!seen.insert(c).second) Refuse("поле \"" + Shown(f.Name) + "\" передано дважды");
      columns_.push_back(c);
    }
  }

  bool IsKey(const TColumnDef* c) const { return c->Name == "UID" || c->Name == "PKEY"; }
  bool IsUserPass(const TColumnDef* c) const {
    return &table_ == &kUsersTable && c->Name == "PASS";
  }
  bool IsUserLogin(const TColumnDef* c) const {
    return &table_ == &kUsersTable && c->Name == "LOGIN";
  }

  // Values that cannot be compared exactly never identify a row; nor does the stored
  // password, which the data sets never hand out.
  bool Identifies(const TColumnDef* c, const TValue& v) const {
    if (IsUserPass(c) || v.Kind() == TValueKind::Bytes) return false;
    // Every sign-in rewrites it and no table push follows: an administrator's copy is
    // behind as soon as the user signs in, and could then never delete the user.
    if (&table_ == &kUsersTable && c->Name == "LAST_ENTER") return false;
    if (v.Kind() == TValueKind::Float) {
      const double d = v.AsFloat();
      return std::isfinite(d) && d == std::trunc(d);
    }
    return true;
  }

  // Binds a non-null value as the column's kind; a value that does not fit refuses the set.
  // `written`: a value for the row (a password is hashed, a login must be one a user can
  // have), not one that finds a row (which may be an older, looser login).
  std::string Bind(TSqlParams& params, const TColumnDef* c, const TValue& v, bool written) {
    const auto wrong = [&] {
      Refuse("значение поля " + std::string(c->Name) + " не подходит к колонке (" +
             KindName(v.Kind()) + ")");
    };
    try {
      switch (c->Kind) {
        case TValueKind::Integer:
          if (v.Kind() == TValueKind::Text || v.Kind() == TValueKind::String) wrong();
          return params.AddInteger(v.AsInteger());
        case TValueKind::Boolean:
          if (v.Kind() == TValueKind::Float) wrong();
          return params.AddInteger(v.AsBoolean() ? 1 : 0);
        case TValueKind::DateTime:
          if (v.Kind() != TValueKind::DateTime) wrong();
          return params.AddDateTime(v.AsDateTime());
        case TValueKind::Bytes:
          return BytesParamExpr(dialect_, params.AddBytes(dialect_, v.AsBytes()));
        default: break;
      }
      // A text column: texts, 8-bit strings and byte streams that hold UTF-8.
      std::string text = v.AsText();
      if (!IsValidUtf8(text)) wrong();
      if (written && IsUserLogin(c)) {
        if (const auto fault = LoginFault(text))
          Refuse("недопустимый логин: " + LoginFaultReason(*fault));
      }
      // Lengths as an NVARCHAR column counts them (UTF-16 units).
      if (IsUserPass(c)) {
        if (written && !text.empty()) text = HashPassword(text, cost_);
      } else if (c->Size > 0 && Utf16Length(text) > static_cast<size_t>(c->Size)) {
        Refuse("значение поля " + std::string(c->Name) + " длиннее " + std::to_string(c->Size) +
               " знаков");
      }
      return params.AddText(std::move(text));
    } catch (const TValueError&) {
      wrong();
    }
    return {};
  }

  // "column = value" for identifying a row; date-times compare as instants in SQLite,
  // where the stored text of another writer may differ in its fraction.
  std::string Match(TSqlParams& params, const TColumnDef* c, const TValue& v) {
    const std::string col(c->Name);
    if (v.IsNull()) return col + " IS NULL";
    const std::string p = Bind(params, c, v, false);
    if (c->Kind == TValueKind::DateTime && dialect_ == TDialect::SQLite)
      return "strftime('%Y-%m-%d %H:%M:%f', " + col + ") = strftime('%Y-%m-%d %H:%M:%f', " + p +
             ")";
    return col + " = " + p;
  }

  void CheckRow(const TRow& row) const {
    if (row.size() != columns_.size()) Refuse("строка изменений не совпадает с описанием полей");
  }

  static bool IsNegative(const TValue& v) {
    switch (v.Kind()) {
      case TValueKind::Integer:
      case TValueKind::LargeInt:
      case TValueKind::Float: return v.AsFloat() < 0;
      default: return false;
    }
  }
  bool IsFolderTable() const {
    return &table_ == &kGroupsUsersTable || &table_ == &kGroupsBasesTable;
  }

  // The row as written: the insert's given UID, placeholders replaced by their numbers.
  TRow Resolved(const TRow& row, size_t index, bool insert) const {
    TRow out = row;
    if (!uids_) return out;
    for (size_t i = 0; i < columns_.size() && i < out.size(); ++i) {
      const std::string_view name = columns_[i]->Name;
      if (name == "UID") {
        if (insert && uids_->ForChange[index])
          out[i] = *uids_->ForChange[index];
        else if (IsNegative(out[i]))
          out[i] = uids_->Resolve(out[i].AsInteger());
      } else if (name == "PID" && IsNegative(out[i])) {
        if (!IsFolderTable()) Refuse("поле PID не может быть отрицательным");
        out[i] = uids_->Resolve(out[i].AsInteger());
      }
    }
    return out;
  }

  TPlannedStatement PlanOne(size_t index) {
    const TChange& ch = changes_.Changes[index];
    const std::string table(table_.Name);
    TPlannedStatement st;
    switch (ch.Kind) {
      case TChangeKind::Insert: {
        CheckRow(ch.NewRow);
        const TRow row = Resolved(ch.NewRow, index, true);
        std::string cols, vals;
        bool has_uid = false;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (row[i].IsNull()) continue;
          if (!cols.empty()) cols += ", ", vals += ", ";
          cols += columns_[i]->Name;
          vals += Bind(st.Params, columns_[i], row[i], true);
          has_uid |= columns_[i]->Name == "UID";
        }
        // A set without a UID field: the number the server gave.
        if (!has_uid && uids_ && uids_->ForChange[index]) {
          if (!cols.empty()) cols += ", ", vals += ", ";
          cols += "UID";
          vals += st.Params.AddInteger(*uids_->ForChange[index]);
        }
        st.Sql = cols.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                              : "INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")";
        return st;
      }
      case TChangeKind::Update: {
        CheckRow(ch.OldRow);
        CheckRow(ch.NewRow);
        const TRow old_row = Resolved(ch.OldRow, index, false);
        const TRow new_row = Resolved(ch.NewRow, index, false);
        std::string set, where;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (Encode(old_row[i]) == Encode(new_row[i])) continue;
          if (!set.empty()) set += ", ";
          set += std::string(columns_[i]->Name) + " = " +
                 (new_row[i].IsNull() ? std::string("NULL")
                                      : Bind(st.Params, columns_[i], new_row[i], true));
        }
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (!IsKey(columns_[i]) || !Identifies(columns_[i], old_row[i])) continue;
          if (!where.empty()) where += " AND ";
          where += Match(st.Params, columns_[i], old_row[i]);
        }
        if (where.empty()) Refuse("изменённая строка передана без поля UID или PKEY");
        if (set.empty()) return TPlannedStatement{};  // the row stays as it is
        st.Sql = "UPDATE " + table + " SET " + set + " WHERE " + where;
        return st;
      }
      case TChangeKind::Delete: {
        CheckRow(ch.OldRow);
        const TRow old_row = Resolved(ch.OldRow, index, false);
        std::string where;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (!Identifies(columns_[i], old_row[i])) continue;
          if (!where.empty()) where += " AND ";
          where += Match(st.Params, columns_[i], old_row[i]);
        }
        if (where.empty()) Refuse("удаляемая строка передана без полей");
        st.Sql = "DELETE FROM " + table + " WHERE " + where;
        return st;
      }
    }
    Refuse("неизвестный вид изменения");
  }

  const TDialect dialect_;
  const TTableDef& table_;
  const TDataSet& changes_;
  const TPasswordCost& cost_;
  const TGivenUids* const uids_;
  std::vector<const TColumnDef*> columns_;  // per field of the change set
};

}  // namespace

const TTableDef& EditableTableOf(std::string_view table) {
  const TTableDef* t = EditableTable(table);
  if (!t) Refuse("таблицу \"" + Shown(table) + "\" изменять нельзя");
  return *t;
}

TChangePlan PlanChanges(TDialect dialect, std::string_view table, const TDataSet& changes,
                        const TPasswordCost& cost, const TGivenUids* uids) {
  TChangePlan plan;
  plan.Table = &EditableTableOf(table);
  plan.Statements = TPlanner(dialect, *plan.Table, changes, cost, uids).Plan();
  return plan;
}

}  // namespace talvenor::store
