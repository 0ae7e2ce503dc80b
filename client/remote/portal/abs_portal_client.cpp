#include "client/remote/portal/abs_portal_client.h"

#include <algorithm>

#include "common/text.h"

namespace talvenor::remote {

namespace {

std::string Trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool ListHas(const std::vector<std::string>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return SameText(s, name); });
}

// Trimmed, non-empty, each name once, sorted.
std::vector<std::string> CleanList(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    std::string t = Trimmed(n);
    if (!t.empty() && !ListHas(out, t)) out.push_back(std::move(t));
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return UpperCase(a) < UpperCase(b); });
  return out;
}

std::vector<std::string> Names(const TRecord& params, std::string_view field) {
  std::vector<std::string> out;
  const TValue& list = params.Get(field);
  if (list.Kind() != TValueKind::Record) return out;
  for (const TField& f : list.AsRecord())
    if (!f.Value.IsNull()) out.push_back(f.Name);
  return CleanList(out);
}

}  // namespace

TAbsPortalClient::TAbsPortalClient(net::TExecutor events) : events_exec_(std::move(events)) {}

TAbsPortalClient::~TAbsPortalClient() = default;

void TAbsPortalClient::Close() {
  closed_.store(true);
}

// --- login data -------------------------------------------------------------------------

std::string TAbsPortalClient::LoginUserName() const {
  std::lock_guard lock(data_mu_);
  return user_;
}

std::string TAbsPortalClient::LoginPassword() const {
  std::lock_guard lock(data_mu_);
  return password_;
}

void TAbsPortalClient::StoreLoginData(const std::string* name, const std::string* password) {
  std::lock_guard lock(data_mu_);
  if (name) {
    user_ = Trimmed(*name);
    info_ = TValue();
  }
  if (password) password_ = Trimmed(*password);
}

void TAbsPortalClient::SetLoginUserName(const std::string& name) {
  StoreLoginData(&name, nullptr);
}

void TAbsPortalClient::SetLoginPassword(const std::string& password) {
  StoreLoginData(nullptr, &password);
}

TValue TAbsPortalClient::LoginUserInfo() const {
  std::lock_guard lock(data_mu_);
  return info_;
}

void TAbsPortalClient::SetLoginUserInfo(TValue info) {
  std::lock_guard lock(data_mu_);
  info_ = info.Kind() == TValueKind::Record ? std::move(info) : TValue();
}

// --- access lists -----------------------------------------------------------------------

bool TAbsPortalClient::GwStoreParams() const {
  std::lock_guard lock(data_mu_);
  return gw_store_params_;
}

void TAbsPortalClient::SetGwStoreParams(bool on) {
  std::lock_guard lock(data_mu_);
  gw_store_params_ = on;
}

bool TAbsPortalClient::GRestrictAccess() const {
  std::lock_guard lock(data_mu_);
  return restrict_;
}

void TAbsPortalClient::SetGRestrictAccess(bool on) {
  bool store = false;
  {
    std::lock_guard lock(data_mu_);
    if (restrict_ == on) return;
    restrict_ = on;
    store = gw_store_params_;
  }
  if (store) ParamSet("RestrictAccess", on);
}

std::vector<std::string> TAbsPortalClient::GUsers() const {
  std::lock_guard lock(data_mu_);
  return users_;
}

std::vector<std::string> TAbsPortalClient::GSuperUsers() const {
  std::lock_guard lock(data_mu_);
  return supers_;
}

void TAbsPortalClient::SetGUsers(const std::vector<std::string>& users) {
  SyncList("AllowUsers", users_, users_synced_, users);
}

void TAbsPortalClient::SetGSuperUsers(const std::vector<std::string>& users) {
  SyncList("SuperUsers", supers_, supers_synced_, users);
}

void TAbsPortalClient::SyncList(const char* param, std::vector<std::string>& list,
                                std::vector<std::string>& synced,
                                const std::vector<std::string>& wanted) {
  std::vector<std::string> added, removed;
  bool store = false;
  {
    std::lock_guard lock(data_mu_);
    list = CleanList(wanted);
    for (const std::string& n : list)
      if (!ListHas(synced, n)) added.push_back(n);
    for (const std::string& n : synced)
      if (!ListHas(list, n)) removed.push_back(n);
    synced = list;
    store = gw_store_params_;
  }
  if (!store) return;
  for (const std::string& n : added) ParamAdd(param, TRecord{{n, true}});
  for (const std::string& n : removed) ParamDel(param, TRecord{{n, true}});
}

bool TAbsPortalClient::inUserList(const std::string& user) const {
  std::lock_guard lock(data_mu_);
  return !restrict_ || ListHas(users_, user);
}

bool TAbsPortalClient::isSuperUser(const std::string& user) const {
  std::lock_guard lock(data_mu_);
  return ListHas(supers_, user);
}

std::string TAbsPortalClient::gUserListName(size_t i) const {
  std::lock_guard lock(data_mu_);
  return i < users_.size() ? users_[i] : std::string();
}

std::string TAbsPortalClient::gSuperUserName(size_t i) const {
  std::lock_guard lock(data_mu_);
  return i < supers_.size() ? supers_[i] : std::string();
}

size_t TAbsPortalClient::gUserListCount() const {
  std::lock_guard lock(data_mu_);
  return users_.size();
}

size_t TAbsPortalClient::gSuperUserCount() const {
  std::lock_guard lock(data_mu_);
  return supers_.size();
}

void TAbsPortalClient::ApplyStoredParams(const TRecord& params) {
  const TValue& r = params.Get("RestrictAccess");
  std::lock_guard lock(data_mu_);
  restrict_ = r.Kind() == TValueKind::Boolean && r.AsBoolean();
  users_ = users_synced_ = Names(params, "AllowUsers");
  supers_ = supers_synced_ = Names(params, "SuperUsers");
}

// --- other users ------------------------------------------------------------------------

TRecord TAbsPortalClient::RemoteUserInfo(const std::string& user) const {
  return remote_.Info(user);
}

int TAbsPortalClient::RemoteUserCount(const std::string& user) const {
  return remote_.Count(user);
}

bool TAbsPortalClient::SenderIsAdmin(const std::string& user) const {
  return admins_.IsAdmin(user);
}

// --- modules ----------------------------------------------------------------------------

void TAbsPortalClient::LinkModule(const std::shared_ptr<TPModule>& module) {
  {
    std::lock_guard lock(modules_mu_);
    if (std::find(modules_.begin(), modules_.end(), module) != modules_.end()) return;
    modules_.push_back(module);
  }
  module->SetClientLink(weak_from_this());
}

void TAbsPortalClient::UnlinkModule(const TPModule* module) {
  std::shared_ptr<TPModule> gone;
  std::vector<std::shared_ptr<TPModule>> rest;
  {
    std::lock_guard lock(modules_mu_);
    const auto it = std::find_if(modules_.begin(), modules_.end(),
                                 [&](const auto& m) { return m.get() == module; });
    if (it == modules_.end()) return;
    gone = std::move(*it);
    modules_.erase(it);
    rest = modules_;
  }
  gone->SetClientLink({});
  for (const auto& m : rest) m->HandleModuleUnlinked(*gone);
}

std::vector<std::shared_ptr<TPModule>> TAbsPortalClient::Modules() const {
  std::lock_guard lock(modules_mu_);
  return modules_;
}

void TAbsPortalClient::ForModules(const char* tag, const std::function<void(TPModule&)>& fn) {
  for (const auto& m : Modules()) {
    try {
      fn(*m);
    } catch (const std::exception& e) {
      Log(tag, e.what());
    } catch (...) {
      Log(tag, "unknown error");
    }
  }
}

// --- events -----------------------------------------------------------------------------

void TAbsPortalClient::Log(const std::string& tag, const std::string& text) {
  if (events_.OnLog && !closed_.load()) events_.OnLog(tag, text);
}

void TAbsPortalClient::Raise(std::function<void(const TPortalEvents&)> fn) {
  if (closed_.load()) return;
  if (auto_sync_.load() && events_exec_) {
    events_exec_([w = weak_from_this(), fn = std::move(fn)] {
      const auto self = w.lock();
      if (!self || self->closed_.load()) return;
      fn(self->events_);
    });
    return;
  }
  fn(events_);
}

void TAbsPortalClient::DoLogIn() {
  ForModules(kLogGet, [](TPModule& m) { m.HandleLogIn(); });
  Raise([](const TPortalEvents& e) {
    if (e.OnLogIn) e.OnLogIn();
  });
}

void TAbsPortalClient::DoLogOut() {
  ForModules(kLogGet, [](TPModule& m) {
    m.HandleModuleReset();
    m.HandleLogOut();
  });
  Raise([](const TPortalEvents& e) {
    if (e.OnLogOut) e.OnLogOut();
  });
}

void TAbsPortalClient::DoParams(const TValue& data) {
  ForModules(kLogGet, [&](TPModule& m) { m.HandleParams(data); });
  Raise([data](const TPortalEvents& e) {
    if (e.OnParams) e.OnParams(data);
  });
}

void TAbsPortalClient::DoStart(const TValue& data) {
  ForModules(kLogGet, [&](TPModule& m) {
    m.HandleModuleReset();
    m.HandleStart(data);
  });
  Raise([data](const TPortalEvents& e) {
    if (e.OnStart) e.OnStart(data);
  });
}

void TAbsPortalClient::DoError(const std::string& msg) {
  ForModules(kLogGet, [&](TPModule& m) {
    m.HandleModuleReset();
    m.HandleError(msg);
  });
  Raise([msg](const TPortalEvents& e) {
    if (e.OnError) e.OnError(msg);
  });
}

void TAbsPortalClient::DoFatalError(const std::string& msg) {
  ForModules(kLogGet, [&](TPModule& m) {
    m.HandleModuleReset();
    m.HandleFatalError(msg);
  });
  Raise([msg](const TPortalEvents& e) {
    if (e.OnFatalError) e.OnFatalError(msg);
  });
}

void TAbsPortalClient::DoUserLoggedIn(const std::string& user, const TValue& info) {
  remote_.Up(user, info);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleUserLoggedIn(user, info); });
  Raise([user](const TPortalEvents& e) {
    if (e.OnUserLoggedIn) e.OnUserLoggedIn(user);
  });
}

void TAbsPortalClient::DoUserLoggedOut(const std::string& user) {
  remote_.Down(user);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleUserLoggedOut(user); });
  Raise([user](const TPortalEvents& e) {
    if (e.OnUserLoggedOut) e.OnUserLoggedOut(user);
  });
}

void TAbsPortalClient::DoUserJoinedMyGroup(const std::string& group, const TValue& info,
                                           const std::string& user) {
  remote_.Up(user, info);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleUserJoinedMyGroup(group, info, user); });
  Raise([group, user](const TPortalEvents& e) {
    if (e.On_UserJoinedMyGroup) e.On_UserJoinedMyGroup(group, user);
  });
}

void TAbsPortalClient::DoUserLeftMyGroup(const std::string& group, const std::string& user) {
  remote_.Down(user);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleUserLeftMyGroup(group, user); });
  Raise([group, user](const TPortalEvents& e) {
    if (e.On_UserLeftMyGroup) e.On_UserLeftMyGroup(group, user);
  });
}

void TAbsPortalClient::DoJoinedUsersGroup(const std::string& group, const TValue& info,
                                          const std::string& user) {
  remote_.Up(user, info);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleJoinedUsersGroup(group, info, user); });
  Raise([group, user](const TPortalEvents& e) {
    if (e.On_JoinedUsersGroup) e.On_JoinedUsersGroup(group, user);
  });
}

void TAbsPortalClient::DoLeftUsersGroup(const std::string& group, const std::string& user) {
  remote_.Down(user);
  ForModules(kLogGet, [&](TPModule& m) { m.HandleLeftUsersGroup(group, user); });
  Raise([group, user](const TPortalEvents& e) {
    if (e.On_LeftUsersGroup) e.On_LeftUsersGroup(group, user);
  });
}

void TAbsPortalClient::DoUserData(const std::string& user, const TFunction& data) {
  ForModules(kLogGet, [&](TPModule& m) { m.HandleUserData(user, data); });
}

}  // namespace talvenor::remote
