#include "server/gateway/portal_gateway.h"

#include <limits>

#include "common/text.h"
#include "server/gateway/gate_texts.h"
#include "server/gateway/user_name.h"

namespace talvenor::gateway {

namespace fs = std::filesystem;
using net::TCallContext;
using net::TRemoteError;

namespace {

// The session's values. The gateway keeps no password anywhere.
constexpr const char* kLogin = "login";
constexpr const char* kID = "ID";
constexpr const char* kUser = "user";
constexpr const char* kPeer = "peer";

net::TModuleOptions ModuleOptions(const TGatewayOptions& o) {
  net::TModuleOptions m;
  m.SessionLifetime = o.AutoSessionsLive;
  m.NewSessionLifetime = o.NewSessionsLive;
  // What the gateway answers is the senders' packed messages, deflated already; deflating
  // them again costs the relay more than it saves.
  m.CompressAbove = std::numeric_limits<size_t>::max();
  return m;
}

}  // namespace

TPortalGateway::TPortalGateway(TGatewayHooks hooks, TGatewayOptions options,
                               std::unique_ptr<TPortalUserAccess> store)
    : hooks_(std::move(hooks)),
      options_(std::move(options)),
      module_(
          std::make_shared<net::TServerModule>(options_.ModuleFileName, ModuleOptions(options_))),
      store_(store ? std::move(store) : std::make_unique<TPortalGateUserAccess>()),
      tables_(hooks_, *store_, options_.MaxQueueBytes, options_.FlowWindowBytes) {
  std::error_code ec;
  if (options_.AutoSaveInfo && !options_.InfoFileName.empty() &&
      fs::exists(options_.InfoFileName, ec)) {
    try {
      store_->LoadFromFile(options_.InfoFileName);
    } catch (const std::exception& e) {
      tables_.Log(std::string("Portal user store not loaded: ") + e.what());
    }
  }
  Register();
  module_->OnSessionClose = [this](net::TSession& s) { SessionClosed(s); };
}

TPortalGateway::~TPortalGateway() {
  module_->OnSessionClose = nullptr;
}

bool TPortalGateway::InGroup(const std::string& owner, const std::string& member,
                             std::string_view group) const {
  std::lock_guard lock(mu_);
  return tables_.InGroup(owner, member, group);
}

size_t TPortalGateway::ActiveUserCount() const {
  std::lock_guard lock(mu_);
  return tables_.ActiveUserCount();
}

void TPortalGateway::Register() {
  module_->Register("LogIn", [this](TCallContext& c) { return LogIn(c, false); });
  module_->Register("ReLogin", [this](TCallContext& c) { return LogIn(c, true); });
  module_->Register("LogOut", [this](TCallContext& c) { return LogOut(c); });
  module_->Register("Host", [this](TCallContext& c) { return Announce(c, true); });
  module_->Register("Control", [this](TCallContext& c) { return Announce(c, false); });
  // The relay itself is memory work under the gateway lock: it runs where its request came.
  constexpr auto keeps = net::TSessionUse::Keeps;
  constexpr auto io = net::TRunOn::IoThread;
  module_->Register(
      "Put", [this](TCallContext& c) { return Put(c); }, keeps, io);
  module_->Register(
      "Get", [this](TCallContext& c) { return Get(c); }, keeps, io);
  module_->Register("User.Get", [this](TCallContext& c) { return UserParams(c, 'G'); });
  module_->Register("User.Set", [this](TCallContext& c) { return UserParams(c, 'S'); });
  module_->Register("User.Add", [this](TCallContext& c) { return UserParams(c, 'A'); });
  module_->Register("User.Del", [this](TCallContext& c) { return UserParams(c, 'D'); });
}

// --- the lock ---------------------------------------------------------------------------

// Runs `work` under the gateway lock, then wakes and raises what it collected, also when it
// throws.
template <class F>
auto TPortalGateway::Locked(F&& work) {
  TAfterUnlock after;
  struct TFinish {
    TPortalGateway* Gate;
    TAfterUnlock* After;
    ~TFinish() { Gate->Finish(*After); }
  } finish{this, &after};
  std::lock_guard lock(mu_);
  return work(after);
}

void TPortalGateway::Finish(TAfterUnlock& after) {
  auto raise = [this](const std::function<void(const std::string&)>& fn, const std::string& user) {
    if (!fn) return;
    if (options_.UserEvents) {
      options_.UserEvents([fn, user] { fn(user); });
      return;
    }
    try {
      fn(user);
    } catch (...) {
    }
  };
  if (hooks_.OnRemoteSession) {
    for (const TRemoteSession& session : after.Sessions) {
      try {
        hooks_.OnRemoteSession(session);
      } catch (...) {
        // The server logs its own failures; the relay goes on.
      }
    }
  }
  for (const std::string& user : after.LoggedOut) raise(hooks_.OnUserLogout, user);
  for (const std::string& user : after.LoggedIn) raise(hooks_.OnUserLogin, user);
}

void TPortalGateway::SaveStore() {
  if (!options_.AutoSaveInfo || options_.InfoFileName.empty()) return;
  try {
    store_->SaveToFile(options_.InfoFileName);
  } catch (const std::exception& e) {
    tables_.Log(std::string("Portal user store not saved: ") + e.what());
  }
}

// --- sessions ---------------------------------------------------------------------------

TPortalGateway::TSessionLogin TPortalGateway::SessionLogin(net::TSession& s) {
  const TRecord v = s.Values();
  TSessionLogin l;
  const TValue& login = v.Get(kLogin);
  l.LoggedIn = login.Kind() == TValueKind::Boolean && login.AsBoolean();
  l.User = v.Get(kUser).AsText();
  l.ID = v.Get(kID).AsText();
  l.Peer = v.Get(kPeer).AsText();
  return l;
}

void TPortalGateway::MarkSession(net::TSession& s, const std::string& user, const std::string& id,
                                 const std::string& peer) {
  s.Set(kUser, user);
  s.Set(kID, id);
  s.Set(kPeer, peer);
  s.Set(kLogin, true);
}

TUserState& TPortalGateway::RequireCurrent(TCallContext& ctx, const TSessionLogin& s,
                                           const char* log_text) {
  if (TUserState* u = tables_.Current(s.User, s.ID)) return *u;
  // This login was replaced or ended: the session is of no more use.
  if (log_text) tables_.Log(s.User, ctx.Peer(), log_text);
  ctx.Session().Set(kLogin, false);
  ctx.CloseSession();
  throw TRemoteError(kLoggedOut);
}

void TPortalGateway::SessionClosed(net::TSession& s) {
  const TSessionLogin l = SessionLogin(s);
  if (!l.LoggedIn) return;
  s.Set(kLogin, false);
  Locked([&](TAfterUnlock& after) {
    // A client keeps two channels and its spare session expires now and then: only the end
    // of a login's last session is news for the log.
    if (const TUserState* u = tables_.Current(l.User, l.ID); u && u->Count <= 1)
      tables_.Log(l.User + ": Session expired");
    return tables_.EndSession(l.User, l.ID, l.Peer, after);
  });
}

void TPortalGateway::EndLogin(const std::string& user) {
  Locked([&](TAfterUnlock& after) {
    TUserState* u = tables_.Find(user);
    if (!u) return 0;
    const std::string name = u->Name;
    tables_.FinalLogout(user, "", after);
    tables_.Log(name + ": Logged out by the server (account deleted or rights changed)");
    after.LoggedOut.push_back(name);
    return 0;
  });
}

// --- functions --------------------------------------------------------------------------

TValue TPortalGateway::LogIn(TCallContext& ctx, bool relogin) {
  TFunction& call = ctx.Call();
  const std::string user = call.Get("user").AsText();
  const std::string id = call.Get("id").AsText();
  const TValue info = call.Get("info");
  const std::string peer = ctx.Peer();
  // Checked before the name goes into the log, which must not take a megabyte or a line
  // break from a peer.
  CheckUserName(user);
  tables_.Log(user, peer, relogin ? kLogReloginCheck : kLogLoginCheck);

  // The server's own users decide, before the lock: a password hash takes its time.
  TLoginCheck verdict;
  {
    const std::string pwd = call.Get("pwd").AsText();
    call.Remove("pwd");
    if (!hooks_.CheckLogin) throw TRemoteError(kNoServer);
    verdict = hooks_.CheckLogin(user, pwd, peer);
  }
  if (verdict == TLoginCheck::UnknownUser) {
    tables_.Log(user, peer, kLogInvalidLogin);
    throw TRemoteError(kNotRegisteredLogin);
  }
  if (verdict != TLoginCheck::Ok) throw TRemoteError(kWrongPassword);

  const TSessionLogin prior = SessionLogin(ctx.Session());
  Locked([&](TAfterUnlock& after) {
    if (relogin && !tables_.Current(user, id)) throw TRemoteError(kLoggedOut);
    if (!store_->UserExists(user)) {
      if (!options_.AutoRegisterUsers) {
        tables_.Log(user, peer, kLogInvalidLogin);
        throw TRemoteError(kNotRegisteredLogin);
      }
      store_->RegisterUser(user);
      // Without a user file the record lives in memory only and is made again for every
      // user of the server after each start: no news for the log.
      if (options_.AutoSaveInfo && !options_.InfoFileName.empty())
        tables_.Log(user, peer, kLogNewUser);
      SaveStore();
    }
    // A session counts once. One that logs in again for its own current login changes no
    // count; one that carried another login leaves that one first.
    bool counted = false;
    if (prior.LoggedIn) {
      if (SameText(prior.User, user) && prior.ID == id && tables_.Current(user, id))
        counted = true;
      else
        tables_.EndSession(prior.User, prior.ID, peer, after);
    }
    const bool first = tables_.Login(user, id, info, counted, peer, after);
    if (first && !relogin) after.LoggedIn.push_back(user);
    MarkSession(ctx.Session(), user, id, peer);
    return 0;
  });
  ctx.SetSessionSignedIn(true);
  return {};
}

TValue TPortalGateway::LogOut(TCallContext& ctx) {
  TFunction& call = ctx.Call();
  const std::string user = call.Get("user").AsText();
  const std::string peer = ctx.Peer();
  CheckUserName(user);
  tables_.Log(user, peer, kLogLogoutCheck);

  // Only the login's own sessions may end it without its password: any client could name
  // another user and end that user's remote support.
  const TSessionLogin s = SessionLogin(ctx.Session());
  bool own = false;
  if (s.LoggedIn && SameText(s.User, user)) {
    std::lock_guard lock(mu_);
    own = tables_.Current(user, s.ID) != nullptr;
  }
  {
    const std::string pwd = call.Get("pwd").AsText();
    call.Remove("pwd");
    if (!own) {
      if (!hooks_.CheckLogin) throw TRemoteError(kNoServer);
      const TLoginCheck verdict = hooks_.CheckLogin(user, pwd, peer);
      if (verdict == TLoginCheck::UnknownUser) {
        tables_.Log(user, peer, kLogInvalidLogout);
        throw TRemoteError(kNotRegisteredLogout);
      }
      if (verdict != TLoginCheck::Ok) throw TRemoteError(kWrongPassword);
    }
  }

  Locked([&](TAfterUnlock& after) {
    if (!store_->UserExists(user)) {
      tables_.Log(user, peer, kLogInvalidLogout);
      throw TRemoteError(kNotRegisteredLogout);
    }
    TUserState* u = tables_.Find(user);
    // Replaced since the check above: there is nothing of this session's to end.
    if (u && own && u->ID != s.ID) u = nullptr;
    if (u) {
      const std::string name = u->Name;
      tables_.FinalLogout(user, peer, after);
      tables_.Log(user, peer, kLogLoggedOut);
      after.LoggedOut.push_back(name);
    }
    // This session leaves whatever login it still counts for.
    if (s.LoggedIn) tables_.EndSession(s.User, s.ID, peer, after);
    return 0;
  });
  ctx.Session().Set(kLogin, false);
  ctx.CloseSession();
  return {};
}

TValue TPortalGateway::Announce(TCallContext& ctx, bool host) {
  const TSessionLogin s = SessionLogin(ctx.Session());
  if (!s.LoggedIn) throw TRemoteError(kNotLoggedIn);
  const bool on = ctx.Call().Get("on").AsBoolean();
  Locked([&](TAfterUnlock& after) {
    TUserState& u = RequireCurrent(ctx, s, nullptr);
    store_->CheckUser(u.Name);
    const char* text =
        host ? (on ? kLogHostStart : kLogHostStop) : (on ? kLogControlStart : kLogControlStop);
    tables_.Log(u.Name, ctx.Peer(), text);
    if (host && on) tables_.HostOn(u, after);
    if (host && !on) tables_.HostOff(u, after);
    if (!host && on) tables_.ControlOn(u, after);
    if (!host && !on) tables_.ControlOff(u);
    return 0;
  });
  return {};
}

TValue TPortalGateway::Put(TCallContext& ctx) {
  const TSessionLogin s = SessionLogin(ctx.Session());
  if (!s.LoggedIn) {
    tables_.Log(s.User, ctx.Peer(), kLogPutNotLoggedIn);
    throw TRemoteError(kNotLoggedIn);
  }
  return Locked([&](TAfterUnlock& after) -> TValue {
    TUserState& u = RequireCurrent(ctx, s, kLogPutLoggedOut);
    if (ctx.IsRerun()) return {};
    TFunction& call = ctx.Call();
    const TValue* p = call.Find("p");
    if (p && p->Kind() == TValueKind::DataSet) {
      // The same tick again is the same call again, after its answer was lost.
      const int x = call.Get("x").AsInteger();
      if (x != u.LastPutTick) {
        u.LastPutTick = x;
        tables_.PutRows(u, p->AsDataSet(), ctx.Peer(), after);
      }
    } else if (call.Has("put")) {
      throw TRemoteError(kNotCompatible);
    }
    call.Remove("p");
    // Flow control: held while more of this sender's data waits in queues than the window.
    if (options_.TimeoutResponse.count() <= 0) return {};
    if (tables_.SenderMayGoOn(u)) {
      tables_.HeldPuts().ClearWake(u.Key);
      return {};
    }
    tables_.HeldPuts().ParkAs(ctx, u.Key, options_.TimeoutResponse);
    return {};
  });
}

TValue TPortalGateway::Get(TCallContext& ctx) {
  const TSessionLogin s = SessionLogin(ctx.Session());
  if (!s.LoggedIn) {
    tables_.Log(s.User, ctx.Peer(), kLogGetNotLoggedIn);
    throw TRemoteError(kNotLoggedIn);
  }
  ctx.SetSessionLifetime(options_.TimeoutDataSend);
  const int x = ctx.Call().Get("x").AsInteger();
  return Locked([&](TAfterUnlock& after) -> TValue {
    TUserState& u = RequireCurrent(ctx, s, kLogGetLoggedOut);
    TValue answer;
    if (tables_.TakeAnswer(u, x, answer, after)) return answer;
    if (ctx.IsRerun() || options_.TimeoutResponse.count() <= 0) return {};
    tables_.HeldGets().ParkAs(ctx, u.Key, options_.TimeoutResponse);
    return {};
  });
}

TValue TPortalGateway::UserParams(TCallContext& ctx, char op) {
  const TSessionLogin s = SessionLogin(ctx.Session());
  if (!s.LoggedIn) throw TRemoteError(kNotLoggedIn);
  return Locked([&](TAfterUnlock&) -> TValue {
    TUserState& u = RequireCurrent(ctx, s, nullptr);
    store_->CheckUser(u.Name);
    TRecord params = store_->UserParams(u.Name);
    const TRecord& given = ctx.Call();
    switch (op) {
      case 'G': return params;
      case 'S': ParamsSet(params, given, options_.MaxParamsBytes); break;
      case 'A': ParamsAdd(params, given, options_.MaxParamsBytes); break;
      default: ParamsDel(params, given); break;
    }
    store_->SetUserParams(u.Name, std::move(params));
    SaveStore();
    return {};
  });
}

}  // namespace talvenor::gateway
