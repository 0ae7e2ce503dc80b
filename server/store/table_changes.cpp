#include "server/store/table_changes.h"

#include <soci/soci.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "common/codec.h"
#include "common/text.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/password.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "server/store/table_push.h"

namespace talvenor::store {

const char* const kNotAppliedText = "Данные не добавлены в информационную базу";
const char* const kSetBasesText = "Ошибка установки списка баз пользователю!";
const char* const kShowingText = "Ошибка обновления видимости информационных баз!";
const char* const kGroupAddText = "Ошибка при групповом добавлении информационных баз!";
const char* const kDeleteFolderText = "Ошибка удаления группы на сервере!";

namespace {

// A name from a client, cut short enough for an error text and kept whole UTF-8.
std::string Shown(std::string_view name) {
  constexpr size_t kMax = 64;
  if (name.size() > kMax) {
    name = name.substr(0, kMax);
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
      name.remove_suffix(1);
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.remove_suffix(1);
  }
  std::string s(name);
  if (!IsValidUtf8(s)) return "?";
  return s;
}

[[noreturn]] void Refuse(const std::string& why) {
  throw TEngineError("Изменения отклонены: " + why);
}

size_t Utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The tables that client edits may change.
const TTableDef* EditableTable(std::string_view name) {
  for (const TTableDef* t : {&kUsersTable, &kGroupsUsersTable, &kBasesTable, &kGroupsBasesTable})
    if (SameText(t->Name, name)) return t;
  return nullptr;
}

// One change turned into SQL text (schema names and parameter names only) and its values.
struct TPlannedStatement {
  std::string Sql;  // empty: nothing to do
  TSqlParams Params;
};

class TPlanner {
 public:
  TPlanner(TDialect dialect, const TTableDef& table, const TDataSet& changes,
           const TPasswordCost& cost)
      : dialect_(dialect), table_(table), changes_(changes), cost_(cost) {}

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

  // Values that cannot be compared exactly never identify a row; nor does the stored
  // password, which the data sets never hand out.
  bool Identifies(const TColumnDef* c, const TValue& v) const {
    if (IsUserPass(c) || v.Kind() == TValueKind::Bytes) return false;
    if (v.Kind() == TValueKind::Float) {
      const double d = v.AsFloat();
      return std::isfinite(d) && d == std::trunc(d);
    }
    return true;
  }

  // Binds a non-null value as the column's kind; a value that does not fit refuses the set.
  std::string Bind(TSqlParams& params, const TColumnDef* c, const TValue& v, bool hash_pass) {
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
      if (IsUserPass(c)) {
        if (hash_pass && !text.empty()) text = HashPassword(text, cost_);
      } else if (c->Size > 0 && Utf8Length(text) > static_cast<size_t>(c->Size)) {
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

  TPlannedStatement PlanOne(size_t index) {
    const TChange& ch = changes_.Changes[index];
    const std::string table(table_.Name);
    TPlannedStatement st;
    switch (ch.Kind) {
      case TChangeKind::Insert: {
        CheckRow(ch.NewRow);
        std::string cols, vals;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (ch.NewRow[i].IsNull()) continue;
          if (!cols.empty()) cols += ", ", vals += ", ";
          cols += columns_[i]->Name;
          vals += Bind(st.Params, columns_[i], ch.NewRow[i], true);
        }
        st.Sql = cols.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                              : "INSERT INTO " + table + " (" + cols + ") VALUES (" + vals + ")";
        return st;
      }
      case TChangeKind::Update: {
        CheckRow(ch.OldRow);
        CheckRow(ch.NewRow);
        std::string set, where;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (Encode(ch.OldRow[i]) == Encode(ch.NewRow[i])) continue;
          if (!set.empty()) set += ", ";
          set += std::string(columns_[i]->Name) + " = " +
                 (ch.NewRow[i].IsNull() ? std::string("NULL")
                                        : Bind(st.Params, columns_[i], ch.NewRow[i], true));
        }
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (!IsKey(columns_[i]) || !Identifies(columns_[i], ch.OldRow[i])) continue;
          if (!where.empty()) where += " AND ";
          where += Match(st.Params, columns_[i], ch.OldRow[i]);
        }
        if (where.empty()) Refuse("изменённая строка передана без поля UID или PKEY");
        if (set.empty()) return TPlannedStatement{};  // the row stays as it is
        st.Sql = "UPDATE " + table + " SET " + set + " WHERE " + where;
        return st;
      }
      case TChangeKind::Delete: {
        CheckRow(ch.OldRow);
        std::string where;
        for (size_t i = 0; i < columns_.size(); ++i) {
          if (!Identifies(columns_[i], ch.OldRow[i])) continue;
          if (!where.empty()) where += " AND ";
          where += Match(st.Params, columns_[i], ch.OldRow[i]);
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
  std::vector<const TColumnDef*> columns_;  // per field of the change set
};

// Runs one planned change. A change must touch exactly one row; one that touches more is
// undone, so that a change set can never rewrite or empty a table by a loose match.
void RunOne(soci::session& s, TPlannedStatement& p) {
  soci::transaction tr(s);
  long long rows = 0;
  {
    soci::statement st(s);
    st.alloc();
    st.prepare(p.Sql);
    p.Params.BindTo(st);
    st.define_and_bind();
    st.execute(true);
    rows = st.get_affected_rows();
  }
  if (rows != 1) {
    tr.rollback();
    throw TEngineError(kNotAppliedText);
  }
  tr.commit();
}

// Runs `build` once, when the first recipient needs the data set.
class TLazyPush {
 public:
  TLazyPush(const char* table, std::function<TDataSet()> build)
      : table_(table), build_(std::move(build)) {}
  const TValue& Get() {
    if (!value_) value_ = TablePush(table_, build_());
    return *value_;
  }

 private:
  const char* table_;
  std::function<TDataSet()> build_;
  std::optional<TValue> value_;
};

}  // namespace

TTableChanges::TTableChanges(TEngine& engine) : engine_(engine) {}

void TTableChanges::SetHostListChanged(std::function<void()> hook) {
  host_list_changed_ = std::move(hook);
}

void TTableChanges::HostListChanged() {
  if (host_list_changed_) host_list_changed_();
}

void TTableChanges::ApplyTableChanges(std::string_view caller, std::string_view table_name,
                                      const TDataSet& changes) {
  const TTableDef* table = EditableTable(table_name);
  if (!table) Refuse("таблицу \"" + Shown(table_name) + "\" изменять нельзя");
  TDBPool& pool = engine_.Pool();
  const bool users = table == &kUsersTable;
  TDataSet data;
  {
    TDBConnection c(pool);
    std::vector<TPlannedStatement> plan =
        TPlanner(DialectOf(*c), *table, changes, engine_.Options().PasswordCost).Plan();
    size_t applied = 0;
    try {
      for (TPlannedStatement& p : plan) {
        if (p.Sql.empty()) continue;
        RunOne(*c, p);
        ++applied;
      }
    } catch (...) {
      // Rights and logins must follow what was written, even when a later change failed.
      if (users && applied > 0) engine_.LoadUsers();
      throw;
    }
    if (table == &kGroupsUsersTable) data = BuildUserFolders(*c);
    if (table == &kUsersTable) data = BuildUsers(*c);
    if (table == &kGroupsBasesTable) data = BuildBaseFolders(*c);
    if (table == &kBasesTable) data = BuildBases(*c);
  }
  if (users) engine_.LoadUsers();

  const std::string caller_upper = UpperCase(caller);
  const bool bases = table == &kBasesTable;
  if (bases) {
    const std::optional<TUserCacheRecord> me = engine_.FindUserByLogin(caller);
    if (me && me->Role1C) PushOwnBases(engine_, *me);
  }
  const TValue push = TablePush(table->Name, std::move(data));
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (u.LoginUpper == caller_upper) continue;
    const bool gets_table = users ? (u.RoleChat || HasAdminRight(u)) : HasAdminRight(u);
    if (gets_table) engine_.Push(u.Login, push);
    if (bases && u.Role1C) PushOwnBases(engine_, u);
  }
  if (bases) HostListChanged();
}

void TTableChanges::ReplaceUserBases(std::string_view caller, int32_t uid, const TRecord& data) {
  (void)caller;
  try {
    TDBConnection c(engine_.Pool());
    soci::transaction tr(*c);
    *c << "DELETE FROM USERS_BASES WHERE USER_UID = :uid", soci::use(uid, "uid");
    const int32_t count = data.Get("count").AsInteger();
    int user_uid = uid, base_uid = 0, autologin = 0, runmode = 0;
    std::string login, pass, path, params;
    soci::statement ins =
        (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID, LOGIN, PASS, AUTOLOGIN, "
                       "PATH, EXEC_PARAMS, P1C_RUNMODE) VALUES (:u, :b, :l, :p, :a, :pa, :e, :r)",
         soci::use(user_uid, "u"), soci::use(base_uid, "b"), soci::use(login, "l"),
         soci::use(pass, "p"), soci::use(autologin, "a"), soci::use(path, "pa"),
         soci::use(params, "e"), soci::use(runmode, "r"));
    for (int32_t i = 0; i < count; ++i) {
      const TValue* rec = data.Find(std::to_string(i));
      if (!rec) throw TValueError("record " + std::to_string(i) + " is missing");
      const TRecord& r = rec->AsRecord();
      base_uid = r.Get("BASE_UID").AsInteger();
      login = r.Get("LOGIN").AsText();
      pass = r.Get("PASS").AsText();
      autologin = r.Get("AUTOLOGIN").AsBoolean() ? 1 : 0;
      path = r.Get("PATH").AsText();
      params = r.Get("EXEC_PARAMS").AsText();
      runmode = r.Get("P1C_RUNMODE").AsInteger();
      ins.execute(true);
    }
    tr.commit();
  } catch (const std::exception& e) {
    engine_.Log(std::string(kSetBasesText) + " " + e.what());
    throw TEngineError(kSetBasesText);
  }

  TLazyPush assignments("USERS_BASES", [this] { return BuildAssignments(engine_.Pool()); });
  if (const std::optional<TUserCacheRecord> u = engine_.FindUserByUID(uid);
      u && engine_.IsOnline(u->Login)) {
    PushOwnBases(engine_, *u);
    if (HasAdminRight(*u)) engine_.Push(u->Login, assignments.Get());
  }
  for (const TUserCacheRecord& u : OnlineUsers(engine_))
    if (HasAdminRight(u)) engine_.Push(u.Login, assignments.Get());
}

void TTableChanges::SetBasesShowing(std::string_view caller, bool showing,
                                    const TArray& base_uids) {
  (void)caller;
  try {
    const std::vector<int32_t> uids = IntegersOf(base_uids);
    if (uids.empty()) throw TValueError("no IB numbers");
    const int value = showing ? 1 : 0;
    TDBConnection c(engine_.Pool());
    *c << "UPDATE BASES SET SHOWING = :s WHERE UID IN (" + IntegerList(uids) + ")",
        soci::use(value, "s");
  } catch (const std::exception& e) {
    engine_.Log(std::string(kShowingText) + " " + e.what());
    throw TEngineError(kShowingText);
  }

  TLazyPush bases("BASES", [this] { return BuildBases(engine_.Pool()); });
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (HasAdminRight(u)) engine_.Push(u.Login, bases.Get());
    if (u.Role1C) PushOwnBases(engine_, u);
  }
}

void TTableChanges::AddBasesToUsers(std::string_view caller, const TArray& user_uids,
                                    const TArray& base_uids) {
  (void)caller;
  std::vector<int32_t> users;
  try {
    users = IntegersOf(user_uids);
    const std::vector<int32_t> bases = IntegersOf(base_uids);
    TDBConnection c(engine_.Pool());
    int user = 0, base = 0, count = 0;
    soci::statement has = (c->prepare << "SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = :u "
                                         "AND BASE_UID = :b",
                           soci::into(count), soci::use(user, "u"), soci::use(base, "b"));
    soci::statement add =
        (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (:u, :b)",
         soci::use(user, "u"), soci::use(base, "b"));
    for (int32_t u : users) {
      for (int32_t b : bases) {
        user = u, base = b, count = 0;
        has.execute(true);
        if (count == 0) add.execute(true);
      }
    }
  } catch (const std::exception& e) {
    engine_.Log(std::string(kGroupAddText) + " " + e.what());
    throw TEngineError(kGroupAddText);
  }

  const std::unordered_set<int32_t> listed(users.begin(), users.end());
  TLazyPush assignments("USERS_BASES", [this] { return BuildAssignments(engine_.Pool()); });
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (u.Role1C && listed.contains(u.UID)) PushOwnBases(engine_, u);
    if (HasAdminRight(u)) engine_.Push(u.Login, assignments.Get());
  }
}

void TTableChanges::DeleteFolders(std::string_view table, const TArray& folder_uids) {
  const bool bases = SameText(table, kGroupsBasesTable.Name);
  const bool users = SameText(table, kGroupsUsersTable.Name);
  if (!bases && !users) return;
  try {
    const std::vector<int32_t> uids = IntegersOf(folder_uids);
    if (uids.empty()) throw TValueError("no folder numbers");
    const std::string list = IntegerList(uids);
    TDBConnection c(engine_.Pool());
    soci::transaction tr(*c);
    if (bases) {
      *c << "DELETE FROM USERS_BASES WHERE BASE_UID IN (SELECT UID FROM BASES WHERE PID IN (" +
                list + "))";
      *c << "DELETE FROM BASES WHERE PID IN (" + list + ")";
      *c << "DELETE FROM GROUPS_BASES WHERE UID IN (" + list + ")";
    } else {
      *c << "DELETE FROM USERS_BASES WHERE USER_UID IN (SELECT UID FROM USERS WHERE PID IN (" +
                list + "))";
      *c << "DELETE FROM USERS WHERE PID IN (" + list + ")";
      *c << "DELETE FROM GROUPS_USERS WHERE UID IN (" + list + ")";
    }
    tr.commit();
  } catch (const std::exception& e) {
    engine_.Log(std::string(kDeleteFolderText) + " " + e.what());
    throw TEngineError(kDeleteFolderText);
  }
  if (users) engine_.LoadUsers();

  // Each table goes only to those who may see it, as after an edit of that table.
  TLazyPush folders(bases ? "GROUPS_BASES" : "GROUPS_USERS", [this, bases] {
    return bases ? BuildBaseFolders(engine_.Pool()) : BuildUserFolders(engine_.Pool());
  });
  TLazyPush rows(bases ? "BASES" : "USERS", [this, bases] {
    return bases ? BuildBases(engine_.Pool()) : BuildUsers(engine_.Pool());
  });
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (HasAdminRight(u)) engine_.Push(u.Login, folders.Get());
    if (HasAdminRight(u) || (users && u.RoleChat)) engine_.Push(u.Login, rows.Get());
    if (u.Role1C) PushOwnBases(engine_, u);
  }
  if (bases) HostListChanged();
}

}  // namespace talvenor::store
