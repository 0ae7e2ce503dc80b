#include "server/store/table_changes.h"

#include <soci/soci.h>

#include <optional>
#include <unordered_set>

#include "common/text.h"
#include "server/store/change_statements.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "server/store/store_error_text.h"
#include "server/store/table_push.h"

namespace talvenor::store {

const char* const kNotAppliedText = "Данные не добавлены в информационную базу";
const char* const kSetBasesText = "Ошибка установки списка баз пользователю!";
const char* const kShowingText = "Ошибка обновления видимости информационных баз!";
const char* const kGroupAddText = "Ошибка при групповом добавлении информационных баз!";
const char* const kDeleteFolderText = "Ошибка удаления группы на сервере!";

namespace {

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

// The kept encoded form of a table that clients edit.
TSharedTable SharedOf(const TTableDef* table) {
  if (table == &kUsersTable) return TSharedTable::Users;
  if (table == &kGroupsUsersTable) return TSharedTable::UserFolders;
  if (table == &kBasesTable) return TSharedTable::Bases;
  return TSharedTable::BaseFolders;
}

}  // namespace

TTableChanges::TTableChanges(TEngine& engine) : engine_(engine) {}

void TTableChanges::SetHostListChanged(std::function<void()> hook) {
  std::lock_guard lock(hook_mu_);
  host_list_changed_ = std::move(hook);
}

void TTableChanges::HostListChanged() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mu_);
    hook = host_list_changed_;
  }
  if (hook) hook();
}

void TTableChanges::ApplyTableChanges(std::string_view caller, std::string_view table_name,
                                      const TDataSet& changes) {
  TDBPool& pool = engine_.Pool();
  const TTableDef* table = nullptr;
  bool users = false;
  {
    TDBConnection c(pool);
    TChangePlan plan =
        PlanChanges(DialectOf(*c), table_name, changes, engine_.Options().PasswordCost);
    table = plan.Table;
    users = table == &kUsersTable;
    size_t applied = 0;
    try {
      for (TPlannedStatement& p : plan.Statements) {
        if (p.Sql.empty()) continue;
        RunOne(*c, p);
        ++applied;
      }
    } catch (...) {
      // Rights, logins and the kept tables must follow what was written, even when a later
      // change failed.
      if (applied > 0) engine_.Tables().Changed(SharedOf(table));
      if (users && applied > 0) engine_.LoadUsers();
      throw;
    }
  }
  engine_.Tables().Changed(SharedOf(table));
  if (users) engine_.LoadUsers();

  const std::string caller_upper = UpperCase(caller);
  const bool bases = table == &kBasesTable;
  if (bases) {
    const std::optional<TUserCacheRecord> me = engine_.Users().FindByLogin(caller);
    if (me && me->Role1C) PushOwnBases(engine_, *me);
  }
  TTableShare push(engine_, SharedOf(table));
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (u.LoginUpper == caller_upper) continue;
    const bool gets_table = users ? (u.RoleChat || HasAdminRight(u)) : HasAdminRight(u);
    if (gets_table) push.PushTo(u);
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
    engine_.Log(std::string(kSetBasesText) + " " + StoreErrorText(e));
    throw TEngineError(kSetBasesText);
  }
  engine_.Tables().Changed(TSharedTable::Assignments);

  TTableShare assignments(engine_, TSharedTable::Assignments);
  if (const std::optional<TUserCacheRecord> u = engine_.Users().FindByUID(uid);
      u && engine_.Online().IsOnline(u->Login)) {
    PushOwnBases(engine_, *u);
    if (HasAdminRight(*u)) assignments.PushTo(*u);
  }
  for (const TUserCacheRecord& u : OnlineUsers(engine_))
    if (HasAdminRight(u)) assignments.PushTo(u);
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
    engine_.Log(std::string(kShowingText) + " " + StoreErrorText(e));
    throw TEngineError(kShowingText);
  }
  engine_.Tables().Changed(TSharedTable::Bases);

  TTableShare bases(engine_, TSharedTable::Bases);
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (HasAdminRight(u)) bases.PushTo(u);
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
    // Each assignment is written on its own: those before the failure stay.
    engine_.Tables().Changed(TSharedTable::Assignments);
    engine_.Log(std::string(kGroupAddText) + " " + StoreErrorText(e));
    throw TEngineError(kGroupAddText);
  }
  engine_.Tables().Changed(TSharedTable::Assignments);

  const std::unordered_set<int32_t> listed(users.begin(), users.end());
  TTableShare assignments(engine_, TSharedTable::Assignments);
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (u.Role1C && listed.contains(u.UID)) PushOwnBases(engine_, u);
    if (HasAdminRight(u)) assignments.PushTo(u);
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
    engine_.Log(std::string(kDeleteFolderText) + " " + StoreErrorText(e));
    throw TEngineError(kDeleteFolderText);
  }
  const TSharedTable folder_table = bases ? TSharedTable::BaseFolders : TSharedTable::UserFolders;
  const TSharedTable row_table = bases ? TSharedTable::Bases : TSharedTable::Users;
  for (TSharedTable t : {folder_table, row_table, TSharedTable::Assignments})
    engine_.Tables().Changed(t);
  if (users) engine_.LoadUsers();

  // Each table goes only to those who may see it, as after an edit of that table.
  TTableShare folders(engine_, folder_table);
  TTableShare rows(engine_, row_table);
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (HasAdminRight(u)) folders.PushTo(u);
    if (HasAdminRight(u) || (users && u.RoleChat)) rows.PushTo(u);
    if (u.Role1C) PushOwnBases(engine_, u);
  }
  if (bases) HostListChanged();
}

}  // namespace talvenor::store
