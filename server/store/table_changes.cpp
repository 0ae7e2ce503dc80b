#include "server/store/table_changes.h"

#include <soci/soci.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "common/text.h"
#include "server/store/audit_details.h"
#include "server/store/audit_kinds.h"
#include "server/store/audit_trail.h"
#include "server/store/change_statements.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "server/store/store_error_text.h"
#include "server/store/table_push.h"
#include "server/store/ticket_generations.h"
#include "server/store/uid_marks.h"
#include "server/store/write_transaction.h"

namespace talvenor::store {

const char* const kNotAppliedText = "Данные не добавлены в информационную базу";
const char* const kSetBasesText = "Ошибка установки списка баз пользователю!";
const char* const kShowingText = "Ошибка обновления видимости информационных баз!";
const char* const kGroupAddText = "Ошибка при групповом добавлении информационных баз!";
const char* const kDeleteFolderText = "Ошибка удаления группы на сервере!";

const char* const kDeleteSelfText = "Нельзя удалить собственную учетную запись.";
const char* const kNoAdminLeftText =
    "Изменение отклонено: не останется ни одного пользователя с правом администрирования "
    "пользователей.";
const char* const kOwnFolderText = "Нельзя удалить группу, в которой находится ваша учетная запись.";

namespace {

// Runs one planned change. A change must touch exactly one row; one that touches more or
// none fails the whole set, which the caller's transaction then rolls back.
void RunOne(soci::session& s, TPlannedStatement& p) {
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
  if (rows != 1) throw TEngineError(kNotAppliedText);
}

// Inside the writing transaction: somebody must still be able to administer users.
void CheckAdminsLeft(soci::session& s) {
  int n = 0;
  s << "SELECT COUNT(*) FROM USERS WHERE ROLE_ADMIN_USERS = 1", soci::into(n);
  if (n == 0) throw TEngineError(kNoAdminLeftText);
}

// A delete in the set whose old row names `uid` (a number, not a placeholder).
bool DeletesUid(const TDataSet& changes, int32_t uid) {
  const int field = changes.FieldIndex("UID");
  if (field < 0) return false;
  for (const TChange& ch : changes.Changes) {
    if (ch.Kind != TChangeKind::Delete || static_cast<size_t>(field) >= ch.OldRow.size()) continue;
    const TValue& v = ch.OldRow[field];
    if (v.Kind() == TValueKind::Integer && v.AsInteger() == uid) return true;
  }
  return false;
}

bool HasDelete(const TDataSet& changes) {
  for (const TChange& ch : changes.Changes)
    if (ch.Kind == TChangeKind::Delete) return true;
  return false;
}

// The caption of each row of `table` (BASES or a folder table) whose UID is listed, in the
// order listed; a number with no row gives "UID n".
std::vector<std::string> CaptionsOf(soci::session& s, const TTableDef& table,
                                    const std::vector<int32_t>& uids) {
  std::unordered_map<int32_t, std::string> found;
  if (!uids.empty()) {
    int uid = 0;
    std::string caption;
    soci::indicator ind = soci::i_ok;
    soci::statement st = (s.prepare << "SELECT UID, CAPTION FROM " + std::string(table.Name) +
                                           " WHERE UID IN (" + IntegerList(uids) + ")",
                          soci::into(uid), soci::into(caption, ind));
    st.execute();
    while (st.fetch()) found[uid] = ind == soci::i_ok ? caption : std::string();
  }
  std::vector<std::string> out;
  out.reserve(uids.size());
  for (int32_t u : uids) {
    const auto it = found.find(u);
    out.push_back(it == found.end() ? "UID " + std::to_string(u) : it->second);
  }
  return out;
}

// "\"caption\" (uid), ..." for the details.
std::string Labelled(soci::session& s, const TTableDef& table, const std::vector<int32_t>& uids) {
  const std::vector<std::string> names = CaptionsOf(s, table, uids);
  std::string out;
  for (size_t i = 0; i < uids.size(); ++i)
    out += (out.empty() ? "\"" : ", \"") + names[i] + "\" (" + std::to_string(uids[i]) + ")";
  return out;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// The caller's login as the user list spells it, so that one person has one name in the
// trail whatever letter case a client typed.
std::string ActorName(TEngine& engine, std::string_view caller) {
  const auto u = engine.Users().FindByLogin(caller);
  return u ? u->Login : std::string(caller);
}

std::string LoginOf(TEngine& engine, int32_t uid) {
  const auto u = engine.Users().FindByUID(uid);
  return u ? u->Login : "UID " + std::to_string(uid);
}

// The kept encoded form of a table that clients edit.
TSharedTable SharedOf(const TTableDef* table) {
  if (table == &kUsersTable) return TSharedTable::Users;
  if (table == &kGroupsUsersTable) return TSharedTable::UserFolders;
  if (table == &kBasesTable) return TSharedTable::Bases;
  return TSharedTable::BaseFolders;
}

// One entry per folder about to be deleted, read before the rows go: the folder's caption
// and what went with it.
std::vector<TAuditEntry> FolderDeletionEntries(soci::session& s, const std::string& actor,
                                               bool bases, const std::vector<int32_t>& uids) {
  const TTableDef& folders = bases ? kGroupsBasesTable : kGroupsUsersTable;
  std::unordered_map<int32_t, std::vector<std::string>> inside;
  {
    int pid = 0;
    std::string name;
    soci::indicator ind = soci::i_ok;
    const std::string sql = bases ? "SELECT PID, CAPTION FROM BASES WHERE PID IN ("
                                  : "SELECT PID, LOGIN FROM USERS WHERE PID IN (";
    soci::statement st = (s.prepare << sql + IntegerList(uids) + ") ORDER BY UID",
                          soci::into(pid), soci::into(name, ind));
    st.execute();
    while (st.fetch()) inside[pid].push_back(ind == soci::i_ok ? name : std::string());
  }
  std::vector<TAuditEntry> out;
  const std::vector<std::string> names = CaptionsOf(s, folders, uids);
  for (size_t i = 0; i < uids.size(); ++i) {
    std::string details = std::string(folders.Name) + " UID " + std::to_string(uids[i]);
    if (const auto it = inside.find(uids[i]); it != inside.end())
      details += std::string(bases ? "; удалены ИБ: " : "; удалены пользователи: ") +
                 Joined(it->second);
    out.push_back({actor, bases ? audit::kIbFolderDelete : audit::kUserFolderDelete, names[i],
                   std::move(details)});
  }
  return out;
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

TValue TTableChanges::ApplyTableChanges(std::string_view caller, std::string_view table_name,
                                        const TDataSet& changes) {
  TDBPool& pool = engine_.Pool();
  const TTableDef* table = &EditableTableOf(table_name);
  const bool users = table == &kUsersTable;
  const std::optional<TUserCacheRecord> me = engine_.Users().FindByLogin(caller);
  if (users && me && DeletesUid(changes, me->UID)) throw TEngineError(kDeleteSelfText);
  TGivenUids uids;
  {
    TDBConnection c(pool);
    // The set is written whole or not at all.
    TWriteTransaction tr(*c);
    uids = GiveUids(*c, *table, changes);
    TChangePlan plan =
        PlanChanges(DialectOf(*c), table_name, changes, engine_.Options().PasswordCost, &uids);
    for (TPlannedStatement& p : plan.Statements)
      if (!p.Sql.empty()) RunOne(*c, p);
    if (users) CheckAdminsLeft(*c);
    // A new password, login or rights end the user's resumption tickets with the change.
    if (users)
      for (int32_t uid : UsersWhoseTicketsEnd(changes)) RaiseTicketGeneration(*c, uid);
    WriteAudit(*c, TableChangeEntries(me ? me->Login : std::string(caller), *table, changes, uids));
    tr.Commit();
  }
  engine_.Tables().Changed(SharedOf(table));
  // Deleting a user or an IB takes its assignments with it.
  const bool cascaded = (users || table == &kBasesTable) && HasDelete(changes);
  if (cascaded) engine_.Tables().Changed(TSharedTable::Assignments);
  if (users) ReloadUsers();

  const std::string caller_upper = UpperCase(caller);
  const bool bases = table == &kBasesTable;
  if (bases && me && me->Role1C) PushOwnBases(engine_, *me);
  TTableShare push(engine_, SharedOf(table));
  TTableShare assignments(engine_, TSharedTable::Assignments);
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    // The caller holds its own rows already, but not what the store cascaded.
    if (u.LoginUpper != caller_upper) {
      const bool gets_table = users ? (u.RoleChat || HasAdminRight(u)) : HasAdminRight(u);
      if (gets_table) push.PushTo(u);
      if (bases && u.Role1C) PushOwnBases(engine_, u);
    }
    if (cascaded && HasAdminRight(u)) assignments.PushTo(u);
  }
  if (bases) HostListChanged();
  if (uids.Answer.empty()) return {};
  return TRecord{{"ids", std::move(uids.Answer)}};
}

void TTableChanges::ReloadUsers() {
  const std::vector<TUserCacheRecord> before = engine_.Users().All();
  engine_.LoadUsers();
  // A deleted user, or one who lost a right, must not go on with what the old rights gave
  // (an open chat, a remote-support session, a table an administrator sees).
  for (const TUserCacheRecord& old : before) {
    const std::optional<TUserCacheRecord> now = engine_.Users().FindByUID(old.UID);
    if (!now) {
      engine_.ShutOut(old, kAccountDeletedText, true);
      continue;
    }
    const bool lost = (old.Role1C && !now->Role1C) || (old.RoleChat && !now->RoleChat) ||
                      (old.RoleAdminUsers && !now->RoleAdminUsers) ||
                      (old.RoleAdminBases && !now->RoleAdminBases) ||
                      old.LoginUpper != now->LoginUpper;
    if (lost) engine_.ShutOut(old, kRightsChangedText, false);
  }
}

void TTableChanges::ReplaceUserBases(std::string_view caller, int32_t uid, const TRecord& data) {
  const std::string actor = ActorName(engine_, caller);
  try {
    TDBConnection c(engine_.Pool());
    soci::transaction tr(*c);
    std::vector<int32_t> given;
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
      given.push_back(base_uid);
    }
    WriteAudit(*c, TAuditEntry{actor, audit::kUserBases, LoginOf(engine_, uid),
                               "ИБ (" + std::to_string(given.size()) +
                                   "): " + Labelled(*c, kBasesTable, given)});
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
  const std::string actor = ActorName(engine_, caller);
  try {
    const std::vector<int32_t> uids = IntegersOf(base_uids);
    if (uids.empty()) throw TValueError("no IB numbers");
    const int value = showing ? 1 : 0;
    TDBConnection c(engine_.Pool());
    // The change and its trail together.
    TWriteTransaction tr(*c);
    *c << "UPDATE BASES SET SHOWING = :s WHERE UID IN (" + IntegerList(uids) + ")",
        soci::use(value, "s");
    std::vector<TAuditEntry> entries;
    for (const std::string& name : CaptionsOf(*c, kBasesTable, uids))
      entries.push_back({actor, showing ? audit::kIbShow : audit::kIbHide, name, "BASES: SHOWING = " + AuditValueText(showing)});
    WriteAudit(*c, entries);
    tr.Commit();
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
  const std::string actor = ActorName(engine_, caller);
  std::vector<int32_t> users;
  try {
    users = IntegersOf(user_uids);
    const std::vector<int32_t> bases = IntegersOf(base_uids);
    TDBConnection c(engine_.Pool());
    // All the assignments or none.
    TWriteTransaction tr(*c);
    int user = 0, base = 0, count = 0;
    soci::statement has = (c->prepare << "SELECT COUNT(*) FROM USERS_BASES WHERE USER_UID = :u "
                                         "AND BASE_UID = :b",
                           soci::into(count), soci::use(user, "u"), soci::use(base, "b"));
    soci::statement add =
        (c->prepare << "INSERT INTO USERS_BASES (USER_UID, BASE_UID) VALUES (:u, :b)",
         soci::use(user, "u"), soci::use(base, "b"));
    std::vector<TAuditEntry> entries;
    for (int32_t u : users) {
      std::vector<int32_t> added;
      for (int32_t b : bases) {
        user = u, base = b, count = 0;
        has.execute(true);
        if (count == 0) {
          add.execute(true);
          added.push_back(b);
        }
      }
      if (!added.empty())
        entries.push_back({actor, audit::kIbAssign, LoginOf(engine_, u),
                           "добавлены ИБ: " + Labelled(*c, kBasesTable, added)});
    }
    WriteAudit(*c, entries);
    tr.Commit();
  } catch (const std::exception& e) {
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

void TTableChanges::DeleteFolders(std::string_view caller, std::string_view table,
                                  const TArray& folder_uids) {
  const bool bases = SameText(table, kGroupsBasesTable.Name);
  const bool users = SameText(table, kGroupsUsersTable.Name);
  if (!bases && !users) return;
  if (users) {
    // The caller's own folder would take the caller's account with it.
    const std::optional<TUserCacheRecord> me = engine_.Users().FindByLogin(caller);
    std::vector<int32_t> uids;
    try {
      uids = IntegersOf(folder_uids);
    } catch (const TValueError&) {
      throw TEngineError(kDeleteFolderText);
    }
    if (me && std::find(uids.begin(), uids.end(), me->PID) != uids.end())
      throw TEngineError(kOwnFolderText);
  }
  try {
    const std::vector<int32_t> uids = IntegersOf(folder_uids);
    if (uids.empty()) throw TValueError("no folder numbers");
    const std::string list = IntegerList(uids);
    TDBConnection c(engine_.Pool());
    TWriteTransaction tr(*c);
    WriteAudit(*c, FolderDeletionEntries(*c, ActorName(engine_, caller), bases, uids));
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
      CheckAdminsLeft(*c);
    }
    tr.Commit();
  } catch (const TEngineError&) {
    throw;
  } catch (const std::exception& e) {
    engine_.Log(std::string(kDeleteFolderText) + " " + StoreErrorText(e));
    throw TEngineError(kDeleteFolderText);
  }
  const TSharedTable folder_table = bases ? TSharedTable::BaseFolders : TSharedTable::UserFolders;
  const TSharedTable row_table = bases ? TSharedTable::Bases : TSharedTable::Users;
  for (TSharedTable t : {folder_table, row_table, TSharedTable::Assignments})
    engine_.Tables().Changed(t);
  if (users) ReloadUsers();

  // Each table goes only to those who may see it, as after an edit of that table.
  TTableShare folders(engine_, folder_table);
  TTableShare rows(engine_, row_table);
  TTableShare assignments(engine_, TSharedTable::Assignments);
  for (const TUserCacheRecord& u : OnlineUsers(engine_)) {
    if (HasAdminRight(u)) folders.PushTo(u);
    if (HasAdminRight(u) || (users && u.RoleChat)) rows.PushTo(u);
    if (u.Role1C) PushOwnBases(engine_, u);
    // The assignments of the deleted rows went with them.
    if (HasAdminRight(u)) assignments.PushTo(u);
  }
  if (bases) HostListChanged();
}

}  // namespace talvenor::store
