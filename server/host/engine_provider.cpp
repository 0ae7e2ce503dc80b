#include "server/host/engine_provider.h"

#include <filesystem>
#include <fstream>

#include "common/text.h"
#include "server/store/engine.h"
#include "server/store/messages.h"
#include "server/store/table_changes.h"

namespace talvenor {

namespace fs = std::filesystem;
using net::TCallContext;
using net::TRemoteError;

namespace {

constexpr const char* kSessionLogin = "$MSG:Login";
constexpr const char* kSessionUser = "$MSG:User";
constexpr const char* kHelpFile = "Talvenor Control.chm";

constexpr const char* kNoRightText = "Недостаточно прав для выполнения операции";
constexpr const char* kNoServerText = "Сервер не запущен";

std::string Text(TCallContext& ctx, std::string_view name) {
  return ctx.Call().Get(name).AsText();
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
    if (s.Get(kSessionUser).AsText() != user) throw TRemoteError("Не верное имя пользователя");
    if (!Engine->SessionValid(user, s.Id())) throw TRemoteError("Пользователь вышел");
  }

  void Require(const std::string& user, TNeed need) const {
    const auto u = Engine->FindUserByLogin(user);
    if (u && ((need.AdminUsers && u->RoleAdminUsers) || (need.AdminBases && u->RoleAdminBases)))
      return;
    throw TRemoteError(kNoRightText);
  }
};

TEngine_Provider::TEngine_Provider(std::string server_version, net::TModuleOptions options)
    : server_version_(std::move(server_version)),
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

void TEngine_Provider::Register() {
  const std::pair<const char*, TValue (TEngine_Provider::*)(TCallContext&)> table[] = {
      {"Login", &TEngine_Provider::Login},
      {"Login2", &TEngine_Provider::Login2},
      {"Logout", &TEngine_Provider::Logout},
      {"GetData", &TEngine_Provider::GetData},
      {"SendText", &TEngine_Provider::SendText},
      {"UserList", &TEngine_Provider::UserList},
      {"Status", &TEngine_Provider::Status},
      {"ChangeTable", &TEngine_Provider::ChangeTable},
      {"ClearCache", &TEngine_Provider::ClearCache},
      {"SetBases", &TEngine_Provider::SetBases},
      {"LoadHistoryMsg", &TEngine_Provider::LoadHistoryMsg},
      {"ShowHideBases", &TEngine_Provider::ShowHideBases},
      {"GroupAddBasesUsers", &TEngine_Provider::GroupAddBasesUsers},
      {"DeleteFolder", &TEngine_Provider::DeleteFolder},
  };
  for (const auto& [name, fn] : table)
    module_->Register(name, [this, fn = fn](TCallContext& ctx) { return (this->*fn)(ctx); });
  module_->Register("Ping", [](TCallContext&) { return TValue(); });
  module_->Register("GetHelp", [this](TCallContext&) -> TValue {
    const fs::path file = Work()->Engine->Options().ProgramFolder / kHelpFile;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw TRemoteError("На сервере не найден файл справки!");
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return TRecord{{"help", TValue::Bytes(std::move(bytes))}};
  });
}

TValue TEngine_Provider::Login(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  TRecord result;
  w->Engine->LoginUser(user, Text(ctx, "pass"), ctx.Call().Get("ver").AsText(), ctx.Session().Id(),
                       result);
  ctx.Session().Set(kSessionLogin, "OK");
  ctx.Session().Set(kSessionUser, user);
  return result;
}

TValue TEngine_Provider::Login2(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->Engine->LoginSecond(user, Text(ctx, "pass"), ctx.Session().Id());
  ctx.Session().Set(kSessionLogin, "OK");
  ctx.Session().Set(kSessionUser, user);
  return {};
}

TValue TEngine_Provider::Logout(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  net::TSession& s = ctx.Session();
  if (s.Get(kSessionLogin).AsText() == "OK" && s.Get(kSessionUser).AsText() == user &&
      w->Engine->SessionValid(user, s.Id())) {
    w->Engine->LogoutUser(user, s.Id());
    s.Remove(kSessionLogin);
    s.Remove(kSessionUser);
  }
  return {};
}

TValue TEngine_Provider::GetData(TCallContext& ctx) {
  const auto w = Work();
  store::TEngine& engine = *w->Engine;
  const std::string user = Text(ctx, "user");
  const std::string sid = ctx.Session().Id();
  // In a re-run: the park the engine may still hold as the user's waiting poll.
  const net::TDelayedCallRef before = ctx.Delayed();
  // A poll of a session the user no longer has (a newer sign-in elsewhere) gets nothing.
  if (!engine.SessionValid(user, sid)) {
    if (before) engine.ClearWaitingCall(user, before);
    return {};
  }
  w->CheckSession(ctx, user);

  // The re-run is told apart by the layer's own mark; a client cannot skip the wait by
  // sending "delayed" itself.
  if (!ctx.IsRerun()) {
    ctx.Call().Set("delayed", true);
    engine.SetWaitingCall(user, ctx.Park(kPollWait));
  }

  if (auto batch = engine.TakePending(user, DateTimeParam(ctx, "check"))) {
    engine.ClearWaitingCall(user, ctx.Delayed());
    ctx.Unpark();
    return TRecord{{"data", TValue(std::move(batch->Records))}, {"check", batch->Check}};
  }
  if (ctx.Parked()) return {};  // runs again when a push wakes it or the wait is over
  engine.ClearWaitingCall(user, before);
  return {};
}

TValue TEngine_Provider::SendText(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  store::StoreMessage(*w->Engine, user, Text(ctx, "to"), DateTimeParam(ctx, "dt"),
                      Text(ctx, "text"));
  return {};
}

TValue TEngine_Provider::UserList(TCallContext&) {
  const auto w = Work();
  TRecord result;
  store::ListUsers(*w->Engine, server_version_, result);
  return result;
}

TValue TEngine_Provider::Status(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  store::SpreadStatus(*w->Engine, user, ctx.Call().Get("status").AsInteger());
  return {};
}

TValue TEngine_Provider::ChangeTable(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  const TValue& table_value = ctx.Call().Get("table");
  if (table_value.Kind() != TValueKind::Text && table_value.Kind() != TValueKind::String)
    throw TRemoteError("Не указано имя таблицы изменений");
  const std::string table = UpperCase(table_value.AsText());
  const TValue& data = ctx.Call().Get("data");
  if (data.Kind() != TValueKind::DataSet) throw TRemoteError("Изменения не переданы на сервер");
  if (table == "USERS" || table == "GROUPS_USERS") {
    w->Require(user, {.AdminUsers = true});
  } else if (table == "BASES" || table == "GROUPS_BASES") {
    w->Require(user, {.AdminBases = true});
  } else {
    throw TRemoteError("Таблица " + table + " не может быть изменена");
  }
  w->Tables->ApplyTableChanges(user, table, data.AsDataSet());
  return {};
}

TValue TEngine_Provider::ClearCache(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  w->Require(user, {.AdminUsers = true});
  w->Engine->Push(Text(ctx, "to"), TRecord{{"CMD", 6}});
  return {};
}

TValue TEngine_Provider::SetBases(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  w->Require(user, {.AdminUsers = true});
  const TValue& data = ctx.Call().Get("data");
  static const TRecord empty;
  w->Tables->ReplaceUserBases(user, ctx.Call().Get("uid").AsInteger(),
                              data.IsNull() ? empty : data.AsRecord());
  return {};
}

TValue TEngine_Provider::LoadHistoryMsg(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  const std::string login1 = Text(ctx, "login1");
  const std::string login2 = Text(ctx, "login2");
  // Anyone may read his own conversations; other people's need the user administration.
  if (!SameText(user, login1) && !SameText(user, login2)) w->Require(user, {.AdminUsers = true});
  store::SendHistory(*w->Engine, user, login1, login2, DateTimeParam(ctx, "startdate"),
                     DateTimeParam(ctx, "enddate"));
  return {};
}

TValue TEngine_Provider::ShowHideBases(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  w->Require(user, {.AdminBases = true});
  w->Tables->SetBasesShowing(user, ctx.Call().Get("showing").AsBoolean(), ArrayParam(ctx, "uids"));
  return {};
}

TValue TEngine_Provider::GroupAddBasesUsers(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  w->Require(user, {.AdminUsers = true, .AdminBases = true});
  w->Tables->AddBasesToUsers(user, ArrayParam(ctx, "useruids"), ArrayParam(ctx, "basesuids"));
  return {};
}

TValue TEngine_Provider::DeleteFolder(TCallContext& ctx) {
  const auto w = Work();
  const std::string user = Text(ctx, "user");
  w->CheckSession(ctx, user);
  const std::string table = UpperCase(Text(ctx, "TableName"));
  if (table == "GROUPS_USERS") {
    w->Require(user, {.AdminUsers = true});
  } else if (table == "GROUPS_BASES") {
    w->Require(user, {.AdminBases = true});
  } else {
    return {};  // any other name changes nothing
  }
  w->Tables->DeleteFolders(table, ArrayParam(ctx, "uids"));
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
  if (w) w->Engine->LogoutUser(s.Get(kSessionUser).AsText(), s.Id());
}

}  // namespace talvenor
