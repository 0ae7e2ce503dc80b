#include "server/host/engine_provider.h"

#include "server/host/help_file.h"

#include <algorithm>
#include <fstream>

#include "common/codec.h"
#include "common/text.h"
#include "net/waiting_calls.h"
#include "server/host/client_update.h"
#include "server/store/audit_kinds.h"
#include "server/store/audit_trail.h"
#include "server/store/engine.h"
#include "server/store/login_rules.h"
#include "server/store/login_throttle.h"
#include "server/store/messages.h"
#include "server/store/poll_answer.h"
#include "server/store/push_records.h"
#include "server/store/store_error_text.h"
#include "server/store/table_changes.h"

namespace talvenor {

namespace fs = std::filesystem;
using net::TCallContext;
using net::TRemoteError;

namespace {

constexpr const char* kSessionLogin = "$MSG:Login";
constexpr const char* kSessionUser = "$MSG:User";

constexpr const char* kNoRightText = "Недостаточно прав для выполнения операции";
constexpr const char* kNoServerText = "Сервер не запущен";
// Any other failure: what the store's driver says (statements, parameters, file names) goes
// to the server's log, never to a client.
constexpr const char* kServerFailureText = "Ошибка на сервере, подробности в журнале сервера";

std::string Text(TCallContext& ctx, std::string_view name) {
  return ctx.Call().Get(name).AsText();
}

// The resumption ticket a sign-in shows in place of "pass"; empty when there is none.
std::string TicketParam(TCallContext& ctx) {
  const TValue* v = ctx.Call().Find("ticket");
  if (!v || v->IsNull() || (v->Kind() != TValueKind::String && v->Kind() != TValueKind::Text))
    return {};
  return v->AsText();
}

// A field that names another user: a login no user can have is refused before it reaches a
// lookup, a queue or the log.
std::string LoginParam(TCallContext& ctx, std::string_view name) {
  std::string login = Text(ctx, name);
  store::CheckLoginForm(login);
  return login;
}

// A date-time field; a client may send the first poll's zero as a plain 0.
TDateTime DateTimeParam(TCallContext& ctx, std::string_view name) {
  const TValue& v = ctx.Call().Get(name);
  if (v.Kind() == TValueKind::Integer || v.Kind() == TValueKind::LargeInt ||
      v.Kind() == TValueKind::Float) {
    if (v.AsFloat() != 0) throw TRemoteError("Поле " + std::string(name) + " должно быть датой");
    return TDateTime();
  }
  return v.AsDateTime();
}

// An optional text field; empty when missing or null.
std::string OptionalText(TCallContext& ctx, std::string_view name) {
  const TValue* v = ctx.Call().Find(name);
  return v && !v->IsNull() ? v->AsText() : std::string();
}

const TArray& ArrayParam(TCallContext& ctx, std::string_view name) {
  static const TArray empty;
  const TValue& v = ctx.Call().Get(name);
  return v.IsNull() ? empty : v.AsArray();
}

// The rights a function needs, as "any of these".
struct TNeed {
  bool AdminUsers = false;
  bool AdminBases = false;
};

void SignedIn(TCallContext& ctx, const std::string& user) {
  ctx.Session().Set(kSessionLogin, "OK");
  ctx.Session().Set(kSessionUser, user);
  ctx.SetSessionSignedIn(true);
}

}  // namespace

struct TEngine_Provider::TWork {
  std::shared_ptr<store::TEngine> Engine;
  std::unique_ptr<store::TTableChanges> Tables;

  // CheckSession: the session must be signed in, for this user, and still one of the user's
  // sessions.
  void CheckSession(TCallContext& ctx, const std::string& user) const {
    net::TSession& s = ctx.Session();
    if (s.Id().empty()) throw TRemoteError("Нет сессии для клиента");
    if (s.Get(kSessionLogin).AsText() != "OK") throw TRemoteError("Пользователь не вошел");
    if (s.Get(kSessionUser).AsText() != user) throw TRemoteError("Неверное имя пользователя");
    if (!Engine->Online().SessionValid(user, s.Id())) {
      // A session an administrator ended says why, so that its client can tell the user.
      const std::string reason = Engine->Online().EndedReason(s.Id());
      throw TRemoteError(reason.empty() ? "Пользователь вышел" : reason);
    }
  }
};

// One run of a function: the work of the server run it belongs to (kept for the whole call,
// even when the server is restarted meanwhile) and the caller's login as the call names it.
struct TEngine_Provider::TMsgCall {
  TCallContext& Ctx;
  std::shared_ptr<TWork> W;
  std::string User;

  store::TEngine& Engine() const { return *W->Engine; }
  store::TTableChanges& Tables() const { return *W->Tables; }
  // The caller's login as the user list spells it (one person, one name in the trail).
  std::string Canonical(const std::string& login) const {
    const auto u = Engine().Users().FindByLogin(login);
    return u ? u->Login : login;
  }
  void Require(TNeed need) const {
    const auto u = Engine().Users().FindByLogin(User);
    if (u && ((need.AdminUsers && u->RoleAdminUsers) || (need.AdminBases && u->RoleAdminBases)))
      return;
    throw TRemoteError(kNoRightText);
  }
};

TEngine_Provider::TEngine_Provider(std::string server_version, fs::path client_program,
                                   net::TModuleOptions options)
    : server_version_(std::move(server_version)),
      client_program_(std::move(client_program)),
      module_(std::make_shared<net::TServerModule>("/$MSG", options)) {
  Register();
  module_->OnSessionClose = [this](net::TSession& s) { SessionClosed(s); };
}

TEngine_Provider::~TEngine_Provider() {
  module_->OnSessionClose = nullptr;
}

void TEngine_Provider::SetEngine(std::shared_ptr<store::TEngine> engine) {
  std::shared_ptr<TWork> work;
  if (engine) {
    work = std::make_shared<TWork>();
    work->Engine = std::move(engine);
    work->Tables = std::make_unique<store::TTableChanges>(*work->Engine);
  }
  std::lock_guard lock(mu_);
  if (work) work->Tables->SetHostListChanged(host_list_changed_);
  work_ = std::move(work);
}

std::shared_ptr<store::TEngine> TEngine_Provider::Engine() const {
  std::lock_guard lock(mu_);
  return work_ ? work_->Engine : nullptr;
}

void TEngine_Provider::SetHostListChanged(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  host_list_changed_ = std::move(hook);
  if (work_) work_->Tables->SetHostListChanged(host_list_changed_);
}

std::shared_ptr<TEngine_Provider::TWork> TEngine_Provider::Work() const {
  std::lock_guard lock(mu_);
  if (!work_) throw TRemoteError(kNoServerText);
  return work_;
}

void TEngine_Provider::Add(const char* name, TFunction fn, bool checked, const char* failure_text,
                           net::TRunOn run) {
  module_->Register(
      name,
      [this, name, fn, checked, failure_text](TCallContext& ctx) {
        TMsgCall c{ctx, Work(), Text(ctx, "user")};
        try {
          if (checked) c.W->CheckSession(ctx, c.User);
          return (this->*fn)(c);
        } catch (const TRemoteError&) {
          throw;
        } catch (const store::TEngineError&) {
          throw;  // the client's own text
        } catch (const TValueError&) {
          throw;  // a field of the wrong kind: the text names the kinds only
        } catch (const std::exception& e) {
          c.Engine().Log(std::string(name) + ": " + store::StoreErrorText(e));
          throw TRemoteError(failure_text ? failure_text : kServerFailureText);
        }
      },
      net::TSessionUse::Keeps, run);
}

void TEngine_Provider::Register() {
  // Every function but the sign-in ones and GetData (which answers a stale session with
  // null first) needs a signed-in session of the user it names.
  // A failure the function did not word itself is answered with the function's own text,
  // or a generic one.
  const struct {
    const char* Name;
    TFunction Fn;
    bool Checked;
    const char* FailureText = nullptr;
    // The poll is the hot path of every client and only takes from memory and the user's
    // small queue file: it runs where its request was read, as do its re-runs.
    net::TRunOn Run = net::TRunOn::Workers;
  } table[] = {
      {"Login", &TEngine_Provider::Login, false},
      {"Login2", &TEngine_Provider::Login2, false},
      {"Logout", &TEngine_Provider::Logout, false},
      {"GetData", &TEngine_Provider::GetData, false, nullptr, net::TRunOn::IoThread},
      {"SendText", &TEngine_Provider::SendText, true},
      {"Status", &TEngine_Provider::Status, true},
      {"ChangeTable", &TEngine_Provider::ChangeTable, true, store::kNotAppliedText},
      {"ClearCache", &TEngine_Provider::ClearCache, true},
      {"SetBases", &TEngine_Provider::SetBases, true},
      {"LoadHistoryMsg", &TEngine_Provider::LoadHistoryMsg, true},
      {"ShowHideBases", &TEngine_Provider::ShowHideBases, true},
      {"GroupAddBasesUsers", &TEngine_Provider::GroupAddBasesUsers, true},
      {"DeleteFolder", &TEngine_Provider::DeleteFolder, true},
      {"GetAudit", &TEngine_Provider::GetAudit, true},
      {"AuditReport", &TEngine_Provider::AuditReport, true},
  };
  for (const auto& f : table) Add(f.Name, f.Fn, f.Checked, f.FailureText, f.Run);
  // These need no session: called without one, they get none, so that a flood of them
  // takes no place in the session table.
  constexpr auto stateless = net::TSessionUse::Stateless;
  module_->Register(
      "Ping", [](TCallContext&) { return TValue(); }, stateless, net::TRunOn::IoThread);
  module_->Register(
      "UserList",
      [this](TCallContext&) -> TValue {
        TRecord result;
        store::ListUsers(*Work()->Engine, server_version_, result);
        return result;
      },
      stateless);
  module_->Register(
      "GetHelp", [this](TCallContext&) { return GetHelp(); }, stateless);
}

void TEngine_Provider::SetHelpFolders(fs::path home, fs::path program_folder) {
  help_home_ = std::move(home);
  help_program_folder_ = std::move(program_folder);
}

// The help's bytes, and (a field older clients pass over) its file name, so that a client
// opens HTML help as HTML.
TValue TEngine_Provider::GetHelp() const {
  const fs::path home = help_home_.empty() ? Work()->Engine->Options().ProgramFolder : help_home_;
  const std::optional<fs::path> file = FindHelpFile(home, help_program_folder_);
  std::ifstream in;
  if (file) in.open(*file, std::ios::binary);
  if (!file || !in.is_open()) throw TRemoteError("На сервере не найден файл справки!");
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return TRecord{{"help", TValue::Bytes(std::move(bytes))}, {"name", file->filename().string()}};
}

TValue TEngine_Provider::Login(TMsgCall& c) {
  store::TSignIn& sign_in = c.Engine().SignIn();
  TCallContext& ctx = c.Ctx;
  const std::string& sid = ctx.Session().Id();
  // A resumption ticket in place of the password; a password sign-in is given a new one.
  const std::string resume = TicketParam(ctx);
  store::TUserCacheRecord user;
  if (!ctx.IsRerun()) {
    const std::string address = store::PeerAddress(ctx.Peer());
    store::TSignInTicket ticket = resume.empty()
                                      ? sign_in.Check(c.User, Text(ctx, "pass"), address, sid)
                                      : sign_in.CheckTicket(c.User, resume, address, sid);
    if (ticket.WaitForOldSession) {
      // The earlier client needs a moment to fetch "logged in again"; the call waits
      // parked, holding no thread. Only a call that passed the checks ever parks here, so
      // its re-run goes on without them.
      ctx.Park(store::TSignIn::kReloginWait);
      return {};
    }
    user = std::move(ticket.User);
  } else {
    user = sign_in.Resume(c.User);
  }
  TRecord result;
  const std::string client_version = ctx.Call().Get("ver").AsText();
  // A client that cannot replace its own program (installed from a package) is not sent
  // one: it signs in as usual and learns the newer version's number.
  const TValue* noupdate = ctx.Call().Find("noupdate");
  const bool can_update = !noupdate || noupdate->Kind() != TValueKind::Boolean || !noupdate->AsBoolean();
  if (can_update && OfferClientUpdate(client_program_, client_version, result)) {
    SignedIn(ctx, c.User);
    return result;
  }
  // The large tables go out as the engine keeps them encoded (and deflated), shared with
  // every other administrator's answer until they change.
  store::TLoginAnswer answer;
  sign_in.Complete(user, c.User, sid, answer);
  if (resume.empty()) {
    if (std::string issued = sign_in.IssueTicket(user); !issued.empty())
      answer.Fields().Set("ticket", TValue::String(std::move(issued)));
  }
  if (!can_update) {
    if (auto newver = NewerClientVersion(client_program_, client_version))
      answer.Fields().Set("newver", TValue::String(std::move(*newver)));
  }
  SignedIn(ctx, c.User);
  ctx.SetEncodedResult(answer.Parts());
  return {};
}

TValue TEngine_Provider::Login2(TMsgCall& c) {
  const std::string resume = TicketParam(c.Ctx);
  c.Engine().SignIn().Second(c.User, resume.empty() ? Text(c.Ctx, "pass") : resume,
                             store::PeerAddress(c.Ctx.Peer()), c.Ctx.Session().Id(),
                             !resume.empty());
  SignedIn(c.Ctx, c.User);
  return {};
}

TValue TEngine_Provider::Logout(TMsgCall& c) {
  net::TSession& s = c.Ctx.Session();
  if (s.Get(kSessionLogin).AsText() == "OK" && s.Get(kSessionUser).AsText() == c.User &&
      c.Engine().Online().SessionValid(c.User, s.Id())) {
    c.Engine().SignIn().Logout(c.User, s.Id());
    s.Remove(kSessionLogin);
    s.Remove(kSessionUser);
    c.Ctx.SetSessionSignedIn(false);
  }
  return {};
}

TValue TEngine_Provider::GetData(TMsgCall& c) {
  TCallContext& ctx = c.Ctx;
  store::TOnlineUsers& online = c.Engine().Online();
  // A poll of a session the user no longer has (a newer sign-in elsewhere) gets nothing.
  const std::string& sid = ctx.Session().Id();
  if (!online.SessionValid(c.User, sid)) {
    // Ended by an administrator (deleted, rights taken away): the poll says so at once.
    if (std::string reason = online.EndedReason(sid); !reason.empty())
      throw TRemoteError(std::move(reason));
    return {};
  }
  c.W->CheckSession(ctx, c.User);

  // The re-run is told apart by the layer's own mark; a client cannot skip the wait by
  // sending "delayed" itself. The poll waits before it looks, so that a push appended
  // meanwhile wakes it rather than being missed.
  const bool first = !ctx.IsRerun();
  if (first) {
    ctx.Call().Set("delayed", true);
    online.Polls().ParkAs(ctx, UpperCase(c.User), kPollWait);
  }
  // The first run leaves presence alone to the flusher unless it is due; a re-run answers
  // with whatever there is.
  if (auto batch =
          c.Engine().Pushes().TakePendingEncoded(c.User, DateTimeParam(ctx, "check"), first)) {
    ctx.Unpark();
    ctx.SetEncodedResult(store::PollAnswer(*batch));
  }
  return {};  // a parked poll runs again when a push wakes it or the wait is over
}

TValue TEngine_Provider::SendText(TMsgCall& c) {
  store::StoreMessage(c.Engine(), c.User, LoginParam(c.Ctx, "to"), DateTimeParam(c.Ctx, "dt"),
                      Text(c.Ctx, "text"));
  return {};
}

TValue TEngine_Provider::Status(TMsgCall& c) {
  store::SpreadStatus(c.Engine(), c.User, c.Ctx.Call().Get("status").AsInteger());
  return {};
}

TValue TEngine_Provider::ChangeTable(TMsgCall& c) {
  const TValue& table_value = c.Ctx.Call().Get("table");
  if (table_value.Kind() != TValueKind::Text && table_value.Kind() != TValueKind::String)
    throw TRemoteError("Не указано имя таблицы изменений");
  const std::string table = UpperCase(table_value.AsText());
  const TValue& data = c.Ctx.Call().Get("data");
  if (data.Kind() != TValueKind::DataSet) throw TRemoteError("Изменения не переданы на сервер");
  if (table == "USERS" || table == "GROUPS_USERS") {
    c.Require({.AdminUsers = true});
  } else if (table == "BASES" || table == "GROUPS_BASES") {
    c.Require({.AdminBases = true});
  } else {
    throw TRemoteError("Таблица " + table + " не может быть изменена");
  }
  return c.Tables().ApplyTableChanges(c.User, table, data.AsDataSet());
}

TValue TEngine_Provider::ClearCache(TMsgCall& c) {
  c.Require({.AdminUsers = true});
  const std::string to = LoginParam(c.Ctx, "to");
  c.Engine().Audit().RecordOrThrow(
      {c.Canonical(c.User), store::audit::kCacheClear, c.Canonical(to), "очистка кэша 1С"});
  c.Engine().Pushes().Push(to, store::ClearCachePush());
  return {};
}

TValue TEngine_Provider::SetBases(TMsgCall& c) {
  c.Require({.AdminUsers = true});
  const TValue& data = c.Ctx.Call().Get("data");
  static const TRecord empty;
  c.Tables().ReplaceUserBases(c.User, c.Ctx.Call().Get("uid").AsInteger(),
                              data.IsNull() ? empty : data.AsRecord());
  return {};
}

TValue TEngine_Provider::LoadHistoryMsg(TMsgCall& c) {
  const std::string login1 = LoginParam(c.Ctx, "login1");
  const std::string login2 = LoginParam(c.Ctx, "login2");
  const TDateTime start = DateTimeParam(c.Ctx, "startdate");
  const TDateTime end = DateTimeParam(c.Ctx, "enddate");
  // Anyone may read his own conversations; other people's need the user administration,
  // and such a reading is in the trail before anything is read.
  if (!SameText(c.User, login1) && !SameText(c.User, login2)) {
    c.Require({.AdminUsers = true});
    const std::string other = login2.empty() ? std::string("все собеседники") : c.Canonical(login2);
    c.Engine().Audit().RecordOrThrow(
        {c.Canonical(c.User), store::audit::kHistoryRead, c.Canonical(login1),
         "переписка " + c.Canonical(login1) + " ↔ " + other + "; период " + start.ToString() +
             " – " + end.ToString()});
  }
  store::SendHistory(c.Engine(), c.User, login1, login2, start, end);
  return {};
}

TValue TEngine_Provider::ShowHideBases(TMsgCall& c) {
  c.Require({.AdminBases = true});
  c.Tables().SetBasesShowing(c.User, c.Ctx.Call().Get("showing").AsBoolean(),
                             ArrayParam(c.Ctx, "uids"));
  return {};
}

TValue TEngine_Provider::GroupAddBasesUsers(TMsgCall& c) {
  c.Require({.AdminUsers = true, .AdminBases = true});
  c.Tables().AddBasesToUsers(c.User, ArrayParam(c.Ctx, "useruids"), ArrayParam(c.Ctx, "basesuids"));
  return {};
}

TValue TEngine_Provider::DeleteFolder(TMsgCall& c) {
  const std::string table = UpperCase(Text(c.Ctx, "TableName"));
  if (table == "GROUPS_USERS") {
    c.Require({.AdminUsers = true});
  } else if (table == "GROUPS_BASES") {
    c.Require({.AdminBases = true});
  } else {
    return {};  // any other name changes nothing
  }
  c.Tables().DeleteFolders(c.User, table, ArrayParam(c.Ctx, "uids"));
  return {};
}

void TEngine_Provider::SetGroupQuery(TGroupQuery query) {
  group_query_ = std::move(query);
}

TValue TEngine_Provider::GetAudit(TMsgCall& c) {
  const auto me = c.Engine().Users().FindByLogin(c.User);
  if (!me || (!me->RoleAdminUsers && !me->RoleAdminBases)) throw TRemoteError(kNoRightText);
  store::TAuditFilter f;
  f.Start = DateTimeParam(c.Ctx, "startdate");
  f.End = DateTimeParam(c.Ctx, "enddate");
  if (const std::string actor = OptionalText(c.Ctx, "actor"); !actor.empty())
    f.Actor = c.Canonical(actor);
  if (const std::string target = OptionalText(c.Ctx, "target"); !target.empty())
    f.Target = c.Canonical(target);
  f.Kind = OptionalText(c.Ctx, "kind");
  // An IB administrator reads what concerns IBs and their folders, nothing about people.
  f.BasesOnly = !me->RoleAdminUsers;
  store::TAuditPage page = c.Engine().Audit().Read(f);
  return TRecord{{"data", std::move(page.Rows)}, {"cut", page.Cut}};
}

// A client tells what a remote session did with its own files or desktop. The server
// takes it only while the gateway knows that session between the two users, so a client
// cannot write rows about people it has no session with.
TValue TEngine_Provider::AuditReport(TMsgCall& c) {
  const std::string peer = LoginParam(c.Ctx, "peer");
  const std::string kind = Text(c.Ctx, "kind");
  const char* group = store::audit::ReportGroupOf(kind);
  if (!group) throw TRemoteError("Неизвестный вид записи журнала: " + kind);
  bool known = false;
  if (group_query_) {
    if (std::string_view(group) == "desk")
      known = group_query_(c.User, peer, "desk") || group_query_(c.User, peer, "idesk");
    else
      known = group_query_(c.User, peer, group) || group_query_(peer, c.User, group);
  }
  if (!known) throw TRemoteError("Нет сеанса удаленной поддержки с пользователем " + peer);
  store::TAuditEntry e{c.Canonical(peer), kind, c.Canonical(c.User), OptionalText(c.Ctx, "details")};
  if (const TValue* sec = c.Ctx.Call().Find("seconds"); sec && !sec->IsNull())
    e.Seconds = std::max<int32_t>(0, sec->AsInteger());
  c.Engine().Audit().RecordOrThrow(e);
  return {};
}

void TEngine_Provider::SessionClosed(net::TSession& s) {
  if (s.Get(kSessionLogin).AsText() != "OK") return;
  std::shared_ptr<TWork> w;
  {
    std::lock_guard lock(mu_);
    w = work_;
  }
  // Ends the user's sign-in only when this was the first session.
  if (w) w->Engine->SignIn().Logout(s.Get(kSessionUser).AsText(), s.Id());
}

}  // namespace talvenor
