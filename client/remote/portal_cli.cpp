#include "client/remote/portal_cli.h"

#include "client/remote/login_id.h"
#include "client/remote/packed_message.h"
#include "common/portal_names.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

using TKind = net::TCallResult::TKind;

int NextTick(int& tick) {
  tick = tick >= 99 ? 1 : tick + 1;
  return tick;
}

bool Flag(const TRecord& r, std::string_view name) {
  const TValue& v = r.Get(name);
  return v.Kind() == TValueKind::Boolean && v.AsBoolean();
}

TValue InfoOf(const TRecord& r) {
  const TValue& v = r.Get("info");
  return v.Kind() == TValueKind::Record ? v : TValue();
}

}  // namespace

TPortalCli::TPortalCli(net::TExecutor events) : TAbsPortalClient(std::move(events)) {
  login_id_ = NewLoginID();
}

TPortalCli::~TPortalCli() = default;

void TPortalCli::AttachChannels(TChannel get, TChannel put) {
  get_ = std::move(get);
  put_ = std::move(put);
  for (bool g : {true, false}) {
    net::TClientModule& m = *(g ? get_ : put_).Module;
    auto weak = weak_from_this();
    m.SetAutoLogin(
        [weak, g] {
          const auto self = std::static_pointer_cast<TPortalCli>(weak.lock());
          return self ? self->MakeLogin(g) : TFunction("Login");
        },
        [weak, g](const net::TCallResult& r) {
          const auto self = std::static_pointer_cast<TPortalCli>(weak.lock());
          if (self && !self->Closed()) self->OnLogin(g, r);
        });
    m.SetResendCount(retry_first_);
  }
}

// --- settings ---------------------------------------------------------------------------

bool TPortalCli::UserVisible() const {
  std::lock_guard lock(cs_);
  return publish_;
}

bool TPortalCli::UserNotify() const {
  std::lock_guard lock(cs_);
  return subscribe_;
}

void TPortalCli::SetUserVisible(bool on) {
  if (UserVisible() == on) return;
  Logout();
  std::lock_guard lock(cs_);
  publish_ = on;
}

void TPortalCli::SetUserNotify(bool on) {
  if (UserNotify() == on) return;
  Logout();
  std::lock_guard lock(cs_);
  subscribe_ = on;
}

TPCompressLevel TPortalCli::DataCompress() const {
  std::lock_guard lock(cs_);
  return compress_;
}

void TPortalCli::SetDataCompress(TPCompressLevel level) {
  std::lock_guard lock(cs_);
  compress_ = level;
}

int TPortalCli::RetryFirstLogin() const {
  std::lock_guard lock(cs_);
  return retry_first_;
}

void TPortalCli::SetRetryFirstLogin(int count) {
  std::lock_guard lock(cs_);
  retry_first_ = std::max(count, 0);
}

int TPortalCli::RetryOtherCalls() const {
  std::lock_guard lock(cs_);
  return retry_other_;
}

void TPortalCli::SetRetryOtherCalls(int count) {
  std::lock_guard lock(cs_);
  retry_other_ = std::max(count, 0);
}

bool TPortalCli::GParamsLoaded() const {
  std::lock_guard lock(cs_);
  return params_loaded_;
}

std::string TPortalCli::LoginID() const {
  std::lock_guard lock(cs_);
  return login_id_;
}

int TPortalCli::ErrorGet() const {
  std::lock_guard lock(cs_);
  return error_get_;
}

int TPortalCli::ErrorPut() const {
  std::lock_guard lock(cs_);
  return error_put_;
}

bool TPortalCli::Active() const {
  std::lock_guard lock(cs_);
  return logged_in_;
}

void TPortalCli::SetLoginUserName(const std::string& name) {
  Logout();
  TAbsPortalClient::SetLoginUserName(name);
}

void TPortalCli::SetLoginPassword(const std::string& password) {
  Logout();
  TAbsPortalClient::SetLoginPassword(password);
}

// --- calls and login --------------------------------------------------------------------

void TPortalCli::Call(bool get, TFunction fn,
                      std::function<void(const net::TCallResult&)> handler) {
  CallStarted(get);
  (get ? get_ : put_)
      .Module->Call(std::move(fn), [weak = weak_from_this(), get,
                                    handler = std::move(handler)](const net::TCallResult& r) {
        const auto self = std::static_pointer_cast<TPortalCli>(weak.lock());
        if (!self || self->Closed()) return;
        self->CallEnded(get);
        handler(r);
      });
}

TFunction TPortalCli::MakeLogin(bool get) {
  std::string id;
  bool relogin = false;
  {
    std::lock_guard lock(cs_);
    login_gen_[get ? 0 : 1] = generation_;
    id = login_id_;
    relogin = logged_in_;
  }
  // A channel that lost its session while the client is logged in joins the same login.
  TFunction f(relogin ? "ReLogin" : "Login");
  f.Set("user", LoginUserName());
  f.Set("pwd", LoginPassword());
  f.Set("id", TValue::String(id));
  const TValue info = LoginUserInfo();
  if (info.Kind() == TValueKind::Record) f.Set("info", info);
  return f;
}

std::string TPortalCli::FailureText(const net::TCallResult& r, int& code) {
  if (r.Kind == TKind::Aborted) {
    code = -1;
    return kErrUnableToConnect;
  }
  if (r.HttpStatus != 0) {
    code = static_cast<int>(r.HttpStatus);
    return ReplaceAll(kErrInvalidResponse, "%s", std::to_string(r.HttpStatus));
  }
  return r.Error;
}

void TPortalCli::OnLogin(bool get, const net::TCallResult& r) {
  bool first = false;
  {
    std::lock_guard lock(cs_);
    if (login_gen_[get ? 0 : 1] != generation_) return;  // a login of an earlier start
    if (r.Ok()) {
      if (get && !logged_in_) {
        logged_in_ = true;
        first = true;
      }
    } else {
      int code = 0;
      FailureText(r, code);
      (get ? error_get_ : error_put_) = code;
      if (get) logged_in_ = started_ = false;
    }
  }
  if (r.Ok()) {
    (get ? get_ : put_).Module->SetResendCount(RetryOtherCalls());
    if (!first) return;
    RemoteUsers().Clear();
    Attestations().Clear();
    DoLogIn();
    // What was queued before the login goes out now.
    bool start = false;
    {
      std::lock_guard lock(cs_);
      start = has_dataset_ && TryStartPut();
    }
    if (start) PostPut();
    return;
  }
  int code = 0;
  const std::string text = FailureText(r, code);
  // The gateway dropped this login (it was replaced): start again. Anything else, such as a
  // refused password, is not cured by trying again.
  if (r.Kind == TKind::Aborted ||
      (r.HttpStatus == 0 && UpperCase(r.Error) == UpperCase(std::string("Logged out"))))
    ErrorPath(text);
  else
    FatalPath(text);
}

void TPortalCli::ResetLoginState() {
  int retry = 0;
  {
    std::lock_guard lock(cs_);
    login_id_ = NewLoginID();
    get_tick_ = put_tick_ = 0;
    sender_locked_ = 0;
    now_sending_ = false;
    sent_next_ = false;
    queue_.Take();
    has_dataset_ = false;
    error_get_ = error_put_ = -1;
    logged_in_ = false;
    get_outstanding_ = false;
    ++generation_;
    retry = retry_first_;
  }
  for (TChannel* ch : {&get_, &put_}) {
    ch->Module->ResetLogin();
    ch->Module->EnableAutoLogin(true);
    ch->Module->SetResendCount(retry);
  }
}

// --- start and stop ---------------------------------------------------------------------

void TPortalCli::SetActive(bool on) {
  if (Closed()) return;
  if (!on) return Logout();
  const bool store_params = GwStoreParams();
  uint64_t gen = 0;
  {
    std::lock_guard lock(cs_);
    if (logging_out_) {
      restart_after_logout_ = true;
      return;
    }
    if (started_) {
      // A start under way goes on. Logged in, only a receive poll that Disconnect dropped
      // needs starting again.
      if (!logged_in_ || get_outstanding_) return;
      gen = generation_;
    }
  }
  if (gen != 0) return NextGet(gen);

  ResetLoginState();
  bool load = false;
  {
    std::lock_guard lock(cs_);
    load = store_params && !params_loaded_;
    starting_ = load;
    started_ = true;
    gen = generation_;
  }
  if (!load) return Announce(gen);
  Call(false, TFunction("User.Get"), [this, gen](const net::TCallResult& r) {
    if (r.LoginFailed) return;
    bool go_on = false;
    {
      std::lock_guard lock(cs_);
      if (gen != generation_) return;
      if (r.Ok()) {
        params_loaded_ = true;
        go_on = starting_;
      } else {
        started_ = false;
      }
      starting_ = false;
    }
    if (!r.Ok()) {
      int code = 0;
      const std::string text = FailureText(r, code);
      return ErrorPath(text);
    }
    if (r.Value.Kind() == TValueKind::Record) ApplyStoredParams(r.Value.AsRecord());
    DoParams(r.Value);
    if (go_on) Announce(gen);
  });
}

void TPortalCli::Announce(uint64_t gen) {
  bool host = false, control = false;
  {
    std::lock_guard lock(cs_);
    if (gen != generation_) return;
    host = publish_;
    control = subscribe_;
  }
  if (!host && !control) return NextGet(gen);

  auto failed = [this, gen](const net::TCallResult& r) {
    {
      std::lock_guard lock(cs_);
      if (gen != generation_) return;
      started_ = false;
      logged_in_ = false;
    }
    int code = 0;
    const std::string text = FailureText(r, code);
    ErrorPath(text);
  };
  auto host_on = [this, gen, failed] {
    Call(true, TFunction("Host", {{"on", true}}), [this, gen, failed](const net::TCallResult& r) {
      if (r.LoginFailed) return;
      if (!r.Ok()) return failed(r);
      Started(gen, r.Value);
    });
  };
  if (!control) return host_on();
  Call(true, TFunction("Control", {{"on", true}}),
       [this, gen, host, host_on, failed](const net::TCallResult& r) {
         if (r.LoginFailed) return;
         if (!r.Ok()) return failed(r);
         if (host) return host_on();
         Started(gen, r.Value);
       });
}

void TPortalCli::Started(uint64_t gen, const TValue& data) {
  {
    std::lock_guard lock(cs_);
    if (gen != generation_) return;
  }
  DoStart(data);
  NextGet(gen);
}

void TPortalCli::Logout() {
  {
    std::lock_guard lock(cs_);
    if (logging_out_ || !started_) return;
    logged_in_ = false;
    starting_ = started_ = false;
    logging_out_ = true;
    get_outstanding_ = false;
    now_sending_ = false;
    ++generation_;
  }
  get_.Module->EnableAutoLogin(false);
  put_.Module->EnableAutoLogin(false);
  // Built now, with the login data that is being given up.
  Call(false, TFunction("Logout", {{"user", LoginUserName()}, {"pwd", LoginPassword()}}),
       [this](const net::TCallResult& r) { OnLogoutResult(r); });
}

void TPortalCli::OnLogoutResult(const net::TCallResult& /*answer*/) {
  bool restart = false;
  {
    std::lock_guard lock(cs_);
    // A logout that Disconnect gave up is over; its late answer must not reset a start
    // that came after it.
    if (!logging_out_) return;
    starting_ = false;
    params_loaded_ = false;
    logging_out_ = false;
    restart = restart_after_logout_;
    restart_after_logout_ = false;
  }
  // Logged out either way. A refusal means the gateway no longer knows this login: it was
  // restarted, or ended the login itself. Taken as a fatal error it stopped remote support
  // for good, also when a new start was waiting for this answer (the client signing in again
  // after a server restart), and the fatal path's disconnect dropped that start as well.
  DoLogOut();
  ResetLoginState();
  if (restart) SetActive(true);
}

void TPortalCli::Disconnect() {
  bool gave_up_logout = false;
  {
    std::lock_guard lock(cs_);
    // What was in flight ends without an answer.
    get_outstanding_ = false;
    now_sending_ = false;
    starting_ = false;
    // Still logged in, a new start only restarts the poll; otherwise it starts afresh.
    started_ = logged_in_;
    // A "Logout" still queued is dropped below and never answered: the logout is over as
    // far as this client can tell (the gateway ends the sessions it no longer hears from).
    // Left waiting for that answer, every later start would wait behind it for good.
    if (logging_out_) {
      logging_out_ = false;
      restart_after_logout_ = false;
      started_ = false;
      params_loaded_ = false;
      gave_up_logout = true;
    }
    ++generation_;
  }
  if (gave_up_logout) DoLogOut();
  get_.Module->DropQueued();
  put_.Module->DropQueued();
  CloseConnections();
}

void TPortalCli::Stop() {
  Disconnect();
  get_.Module->DropQueued();
  put_.Module->DropQueued();
}

void TPortalCli::Close() {
  TAbsPortalClient::Close();
  Disconnect();
}

void TPortalCli::ErrorPath(const std::string& text) {
  {
    std::lock_guard lock(cs_);
    starting_ = false;
    params_loaded_ = false;
  }
  DoError(text);
}

void TPortalCli::FatalPath(const std::string& text) {
  {
    std::lock_guard lock(cs_);
    starting_ = false;
    params_loaded_ = false;
  }
  DoFatalError(text);
}

// --- receiving --------------------------------------------------------------------------

void TPortalCli::NextGet(uint64_t gen) {
  int x = 0;
  {
    std::lock_guard lock(cs_);
    if (gen != generation_ || Closed()) return;
    x = NextTick(get_tick_);
    get_outstanding_ = true;
  }
  Call(true, TFunction("Get", {{"x", x}}),
       [this, gen](const net::TCallResult& r) { OnGetResult(gen, r); });
}

void TPortalCli::OnGetResult(uint64_t gen, const net::TCallResult& r) {
  {
    std::lock_guard lock(cs_);
    if (gen != generation_) return;
    get_outstanding_ = false;
    if (!logged_in_ || r.LoginFailed) return;
    if (!r.Ok()) {
      logged_in_ = started_ = false;
      FailureText(r, error_get_);
    }
  }
  if (!r.Ok()) {
    int code = 0;
    return ErrorPath(FailureText(r, code));
  }
  if (r.Value.Kind() == TValueKind::Record) HandleBatch(r.Value.AsRecord());
  NextGet(gen);
}

void TPortalCli::HandleBatch(const TRecord& batch) {
  LockSender();
  const std::string me = LoginUserName();
  // The gateway's word on each sender of this batch comes first, so that the modules see it
  // with the sender's items.
  const TValue& admins = batch.Get(portal::kAdminsField);
  for (const TField& f : batch) {
    if (f.Value.Kind() != TValueKind::Array) continue;
    const TValue* a =
        admins.Kind() == TValueKind::Record ? admins.AsRecord().Find(f.Name) : nullptr;
    Attestations().Set(f.Name, a && a->Kind() == TValueKind::Boolean && a->AsBoolean());
  }
  ForModules(kLogGet, [](TPModule& m) { m.BeginIncoming(); });
  for (const TField& f : batch) {
    if (f.Value.Kind() != TValueKind::Array) continue;
    const bool mine = SameText(f.Name, me);
    for (const TValue& item : f.Value.AsArray()) {
      try {
        HandleItem(f.Name, item, mine);
      } catch (const std::exception& e) {
        Log(kLogGet, e.what());
      }
    }
  }
  ForModules(kLogGet, [](TPModule& m) { m.EndIncoming(); });
  UnLockSender();
}

void TPortalCli::HandleItem(const std::string& user, const TValue& item, bool mine) {
  switch (item.Kind()) {
    case TValueKind::Boolean:
      if (item.AsBoolean())
        DoUserLoggedIn(user, TValue());
      else
        DoUserLoggedOut(user);
      return;
    case TValueKind::String:
    case TValueKind::Bytes:
      for (const TFunction& fn : UnpackMessages(item.TextRef())) DoUserData(user, fn);
      return;
    case TValueKind::Record: break;
    default: return;
  }
  const TRecord& r = item.AsRecord();
  const std::string group = r.Get("fn").AsText();
  const std::string who = r.Get("user").AsText();
  if (Flag(r, "on")) {
    Attestations().Set(who, Flag(r, portal::kAdminField));
    if (mine)
      DoUserJoinedMyGroup(group, InfoOf(r), who);
    else
      DoJoinedUsersGroup(group, InfoOf(r), who);
  } else if (Flag(r, "off")) {
    if (mine)
      DoUserLeftMyGroup(group, who);
    else
      DoLeftUsersGroup(group, who);
  } else if (!mine && Flag(r, "in")) {
    DoUserLoggedIn(user, InfoOf(r));
  } else if (!mine && Flag(r, "out")) {
    DoUserLoggedOut(user);
  }
}

// --- sending ----------------------------------------------------------------------------

bool TPortalCli::TryStartPut() {
  if (now_sending_ || sender_locked_ > 0 || !logged_in_) return false;
  now_sending_ = true;
  return true;
}

void TPortalCli::PostPut() {
  put_.Strand([weak = weak_from_this()] {
    if (const auto self = std::static_pointer_cast<TPortalCli>(weak.lock()))
      if (!self->Closed()) self->DoPut();
  });
}

void TPortalCli::Enqueue(const std::function<void(TSendQueue&)>& add) {
  bool start = false;
  {
    std::lock_guard lock(cs_);
    add(queue_);
    has_dataset_ = true;
    start = TryStartPut();
  }
  if (start) PostPut();
}

void TPortalCli::SendToUser(const std::string& user, TFunction rec) {
  Enqueue([&](TSendQueue& q) { q.Send(false, user, std::move(rec)); });
}

void TPortalCli::SendToMyGroup(const std::string& group, TFunction rec) {
  Enqueue([&](TSendQueue& q) { q.Send(true, group, std::move(rec)); });
}

void TPortalCli::AddUserToMyGroup(const std::string& user, const std::string& group) {
  Enqueue([&](TSendQueue& q) { q.Membership(TStoredRow::TKind::AddMember, group, user); });
}

void TPortalCli::RemoveUserFromMyGroup(const std::string& user, const std::string& group) {
  Enqueue([&](TSendQueue& q) { q.Membership(TStoredRow::TKind::RemoveMember, group, user); });
}

void TPortalCli::DisbandMyGroup(const std::string& group) {
  Enqueue([&](TSendQueue& q) { q.Membership(TStoredRow::TKind::Disband, group, {}); });
}

void TPortalCli::LeaveUserGroup(const std::string& user, const std::string& group) {
  Enqueue([&](TSendQueue& q) { q.Membership(TStoredRow::TKind::Leave, group, user); });
}

void TPortalCli::SendPing() {
  Enqueue([](TSendQueue&) {});
}

void TPortalCli::LockSender() {
  std::lock_guard lock(cs_);
  ++sender_locked_;
}

void TPortalCli::UnLockSender() {
  bool start = false;
  {
    std::lock_guard lock(cs_);
    if (sender_locked_ > 0) --sender_locked_;
    start = sender_locked_ == 0 && has_dataset_ && TryStartPut();
  }
  if (start) PostPut();
}

bool TPortalCli::canSendNext() {
  std::lock_guard lock(cs_);
  if (sent_next_) return false;
  sent_next_ = true;
  return true;
}

void TPortalCli::RunSendLoop() {
  std::vector<TPModule*> wanting;
  const auto modules = Modules();
  for (const auto& m : modules) {
    try {
      if (m->WantsToSend()) wanting.push_back(m.get());
    } catch (const std::exception& e) {
      Log(kLogSendPrepare, e.what());
    }
  }
  if (wanting.empty() || !canSendNext()) return;
  try {
    for (TPModule* m : wanting) m->PrepareSend();
  } catch (const std::exception& e) {
    return Log(kLogSendPrepare, e.what());
  }
  try {
    for (TPModule* m : wanting) m->ExecuteSend();
  } catch (const std::exception& e) {
    Log(kLogSendExecute, e.what());
  }
}

void TPortalCli::DoPut() {
  RunSendLoop();
  std::vector<TStoredRow> rows;
  int x = 0, level = -1;
  uint64_t gen = 0;
  {
    std::lock_guard lock(cs_);
    if (!has_dataset_ || !logged_in_) {
      now_sending_ = false;
      return;
    }
    rows = queue_.Take();
    has_dataset_ = false;
    sent_next_ = false;
    x = NextTick(put_tick_);
    gen = generation_;
    level = ZlibLevel(compress_);
  }
  // Packing takes its time with large messages; it runs outside the lock.
  TDataSet p;
  try {
    p = BuildPutRows(std::move(rows), level);
  } catch (const std::exception& e) {
    Log(kLogSendExecute, e.what());
    std::lock_guard lock(cs_);
    now_sending_ = false;
    return;
  }
  Call(false, TFunction("Put", {{"x", x}, {"p", std::move(p)}}),
       [this, gen](const net::TCallResult& r) { OnPutResult(gen, r); });
}

void TPortalCli::OnPutResult(uint64_t gen, const net::TCallResult& r) {
  bool next = false;
  {
    std::lock_guard lock(cs_);
    if (gen != generation_) return;
    if (!r.Ok() || r.LoginFailed) {
      now_sending_ = false;
      if (!r.LoginFailed) FailureText(r, error_put_);
    } else if (logged_in_ && sender_locked_ == 0) {
      next = true;  // the answer carries the next batch at once
    } else {
      now_sending_ = false;
    }
  }
  if (next) return DoPut();
  if (!r.Ok() && !r.LoginFailed) {
    int code = 0;
    ErrorPath(FailureText(r, code));
  }
}

void TPortalCli::CallParam(const char* fn, const std::string& name, TValue value) {
  uint64_t gen = 0;
  {
    std::lock_guard lock(cs_);
    gen = generation_;
  }
  TRecord fields;
  fields.Append(name, std::move(value));
  Call(false, TFunction(fn, std::move(fields)), [this, gen](const net::TCallResult& r) {
    if (r.Ok() || r.LoginFailed) return;
    {
      std::lock_guard lock(cs_);
      if (gen != generation_) return;
    }
    int code = 0;
    ErrorPath(FailureText(r, code));
  });
}

void TPortalCli::ParamSet(const std::string& name, TValue value) {
  CallParam("User.Set", name, std::move(value));
}

void TPortalCli::ParamAdd(const std::string& name, TValue value) {
  CallParam("User.Add", name, std::move(value));
}

void TPortalCli::ParamDel(const std::string& name, TValue value) {
  CallParam("User.Del", name, std::move(value));
}

}  // namespace talvenor::remote
