#include "client/core/data_module.h"

#include <QDebug>
#include <QProcess>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "client/core/autorun.h"
#include "client/core/folder_walk.h"
#include "client/core/self_update.h"
#include "common/program_version.h"
#include "common/server_address.h"
#include "common/text.h"
#include "platform/program_path.h"

namespace talvenor::client {

namespace fs = std::filesystem;

namespace {

// The server ended the session: the user was deleted, or lost a right.
constexpr const char* kAccountDeleted = "Учетная запись удалена администратором.";
constexpr const char* kRightsChanged = "Права изменены администратором. Войдите снова.";
constexpr const char* kServerNotFound = "Ошибка ответа сервера, сервер не найден!";
constexpr const char* kHelpFileName = "TalvenorHelp.chm";

// Whom a resumption ticket signs in: the server as typed and the login in any case.
std::string TicketOwner(const std::string& server, const std::string& login) {
  return server + "\n" + UpperCase(login);
}
constexpr const char* kHtmlHelpFileName = "TalvenorHelp.html";
// The remote-support client re-sends its calls this often.
constexpr int kRemoteResends = 10;

class TDroppedAlerts : public IAlerts {
 public:
  void ShowAlert(const std::string&, const std::string&) override {}
  void ShowAlertChat(const std::string&, const std::string&, const std::string&) override {}
};

IAlerts& AlertsOrNone(IAlerts* a) {
  static TDroppedAlerts none;
  return a ? *a : none;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QDateTime ToQt(TDateTime t) {
  const TDateParts p = t.Parts();
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.Millisecond));
}

QStringList Lines(const TValue& v) {
  QStringList out;
  if (v.IsNull()) return out;
  const std::string text = v.AsText();
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(QString::fromUtf8(line.data(), static_cast<int>(line.size())));
  }
  return out;
}

fs::path DefaultPinFile() {
  // Shared with talvenor-cli: the same user trusts the same servers.
  return TSecretBox::DefaultKeyFile().parent_path() / "pins";
}

std::shared_ptr<net::TPinStore> PinStoreFor(const TDMOptions& o) {
  if (o.Pins) return o.Pins;
  if (o.PinFile.empty()) return std::make_shared<net::TMemoryPinStore>();
  return std::make_shared<net::TFilePinStore>(o.PinFile);
}

}  // namespace

TDMOptions TDMOptions::ForThisProgram() {
  TDMOptions o;
  o.ProgramFile = platform::ProgramFile();
  o.Config = TConfigLocation::Default(o.ProgramFile.parent_path());
  o.AutostartFolder = DefaultAutostartFolder();
  o.ClientVersion = ProductVersion();
  o.SecretKeyFile = TSecretBox::DefaultKeyFile();
  o.PinFile = DefaultPinFile();
  return o;
}

TDM::TDM(TDMOptions options, platform::IIdleTime* idle, IAlerts* alerts, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      idle_(idle),
      alerts_(alerts),
      box_(options_.SecretKeyFile),
      processes_(options_.CloseGrace),
      lock_watch_(processes_, tables_, AlertsOrNone(alerts), &FormatLockTime),
      ui_(this),
      link_(std::make_unique<TServerLink>(ui_.Executor(), PinStoreFor(options_),
                                          options_.FirstContact)),
      poll_(*link_, ui_.Executor(),
            {[this](TArray b) { OnBatch(std::move(b)); },
             [this](net::TCallResult r) { OnPollError(std::move(r)); }, [this] { LostSession(); },
             [this](std::chrono::milliseconds d, std::function<void()> f) {
               ui_.Executor()([this, d, f = std::move(f)] { QTimer::singleShot(d, this, f); });
             }},
            options_.PollGap) {
  qRegisterMetaType<std::shared_ptr<const talvenor::TDataSet>>();
  open_document_ = [](const fs::path& p) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(p)});
  };

  // The autostart entry is written once the user has signed in with it on (or applied the
  // settings), never at a first start before anybody chose anything.
  settings_ = LoadConfig(options_.Config, box_);
  if (!settings_.Ticket.empty()) {
    ticket_ = settings_.Ticket;
    ticket_owner_ = TicketOwner(settings_.Server, settings_.UserName);
  }

  ping_timer_.setSingleShot(true);
  ping_timer_.setInterval(options_.PingInterval);
  connect(&ping_timer_, &QTimer::timeout, this, [this] {
    const uint64_t gen = gen_;
    link_->Call(TFunction("Ping"), [this, gen](net::TCallResult r) { OnPing(gen, std::move(r)); });
  });
  idle_timer_.setInterval(options_.IdleInterval);
  connect(&idle_timer_, &QTimer::timeout, this, &TDM::IdleTick);
  // The watch runs for the life of the program, before any sign-in too.
  watch_timer_.setInterval(options_.WatchInterval);
  connect(&watch_timer_, &QTimer::timeout, this, [this] { lock_watch_.Pass(TDateTime::Now()); });
  watch_timer_.start();
  reconnect_timer_.setSingleShot(true);
  connect(&reconnect_timer_, &QTimer::timeout, this, [this] {
    if (reconnect_ && !logged_in_) SendLogin(*reconnect_, true);
  });

  // Said once the windows are connected: an update that failed after the last run ended.
  if (auto failure = TakeUpdateFailure(options_.Config.DirConfig))
    QTimer::singleShot(0, this, [this, text = *failure] { Error(text); });
}

TDM::~TDM() {
  ui_.Detach();
  poll_.Stop();  // no poll answer calls the link from now on
  link_.reset();
}

// --- Settings ---

void TDM::SaveConfig() {
  try {
    client::SaveConfig(options_.Config, settings_, box_);
  } catch (const std::exception& e) {
    emit errorRaised(Q(std::string("Настройки не сохранены: ") + e.what()));
  }
}

void TDM::ApplySettings() {
  SaveConfig();
  if (!options_.ProgramFile.empty())
    AddToAutorun(options_.AutostartFolder, options_.ProgramFile, settings_);
}

// --- Sign-in ---

std::optional<TServerEndpoint> TDM::Endpoint(const std::string& server) const {
  return ServerEndpoint(server, settings_.Port);
}

bool TDM::StartLogin(const std::string& server) {
  settings_.Server = server;
  const std::optional<TServerEndpoint> at = Endpoint(server);
  if (!at) {
    if (!quiet_attempt_) {
      if (!ParseServerAddress(server))
        Error("Неверный адрес сервера: \"" + server + "\"");
      else
        Error("Неверный порт сервера: \"" + settings_.Port + "\"");
    }
    return false;
  }
  endpoint_ = *at;
  link_->Prepare(at->Host, at->Port);
  return true;
}

bool TDM::AskToRegister(bool auto_reg, const std::string& login, const QStringList& users,
                        const QStringList& hidden) {
  const QString l = Q(login);
  return auto_reg && !users.isEmpty() && !users.contains(l, Qt::CaseInsensitive) &&
         !hidden.contains(l, Qt::CaseInsensitive);
}

bool TDM::StartAutoSignIn(bool start_waiting) {
  if (!settings_.AutoLogin || start_waiting || settings_.UserName.empty() ||
      settings_.Server.empty())
    return false;
  SignIn(settings_.Server, settings_.UserName, settings_.Password);
  return true;
}

void TDM::FetchUserList(const std::string& server) {
  if (logged_in_) return;  // preparing the connections would end the session
  quiet_attempt_ = false;
  if (!StartLogin(server)) return;
  link_->Call(TFunction("userlist"), [this](net::TCallResult r) {
    if (!r.Ok() || r.Value.Kind() != TValueKind::Record) return;  // ignored, as the dialog does
    const TRecord& rec = r.Value.AsRecord();
    emit userListReceived(Lines(rec.Get("users")), Lines(rec.Get("hidden")),
                          rec.Get("autoreg").AsBoolean());
    SaveConfig();
  });
}

void TDM::SignIn(const std::string& server, const std::string& login, const std::string& password) {
  if (login.empty()) {
    Error("Введите имя пользователя!");
    return;
  }
  reconnect_.reset();
  reconnect_timer_.stop();
  TearDown();
  // The ticket of this user at this server first: it spares the server a password check.
  const std::string ticket = TicketOwner(server, login) == ticket_owner_ ? ticket_ : std::string();
  SendLogin({server, login, password, ticket}, false);
}

void TDM::KeepTicket(const TCredentials& c, const std::string& ticket) {
  ticket_ = ticket;
  ticket_owner_ = ticket.empty() ? std::string() : TicketOwner(c.Server, c.Login);
  // On disk only beside a stored password of the same user (SaveConfig leaves it out
  // otherwise).
  settings_.Ticket = SameText(c.Login, settings_.UserName) ? ticket : std::string();
}

void TDM::SendLogin(const TCredentials& c, bool quiet) {
  quiet_attempt_ = quiet;
  if (!StartLogin(c.Server)) return;
  emit signInStarted();
  logged_in_ = true;
  attempt_ = c;
  const uint64_t gen = ++gen_;
  TFunction login("login", {{"User", c.Login}, {"Ver", TValue::String(options_.ClientVersion)}});
  if (c.Ticket.empty())
    login.Set("Pass", c.Password);
  else
    login.Set("Ticket", TValue::String(c.Ticket));
  // A program this user may not replace is never sent: the server names the version.
  if (!CanReplaceProgram(options_.ProgramFile)) login.Set("noupdate", true);
  link_->Call(std::move(login),
              [this, gen](net::TCallResult r) { OnLoginReply(gen, std::move(r)); });
}

bool TDM::Transient(const net::TCallResult& r) const {
  // A server that is starting or busy (an HTTP error of its own) is no refusal of the
  // user: a sign-in again after a lost server goes on trying.
  return r.Kind == net::TCallResult::TKind::Aborted || (quiet_attempt_ && r.HttpStatus >= 500);
}

void TDM::OnLoginReply(uint64_t gen, net::TCallResult r) {
  if (gen != gen_) return;
  emit signInFinished();
  if (!r.Ok()) {
    if (Transient(r)) return LostServer(r.Error);
    if (r.Error == kTicketRefusedText && attempt_ && !attempt_->Ticket.empty()) {
      // Expired, or ended by a change of password or rights: the password decides.
      TCredentials again = *attempt_;
      again.Ticket.clear();
      KeepTicket(again, {});
      const bool quiet = quiet_attempt_;
      logged_in_ = false;
      return SendLogin(again, quiet);
    }
    reconnect_.reset();  // refused (a changed password, a deleted user): no more attempts
    TearDown();
    qInfo("sign-in refused: %s", r.Error.c_str());
    return Error(r.Error);
  }
  if (r.Value.Kind() == TValueKind::Record) {
    TRecord& rec = r.Value.AsRecord();
    if (const TValue* host = rec.Find("newverhost"); host && !host->IsNull()) return RunUpdate(rec);
    return AcceptLogin(rec);
  }
  reconnect_.reset();
  TearDown();
  Error("Неверный ответ сервера!");
}

void TDM::AcceptLogin(TRecord& rec) {
  const TCredentials used = *attempt_;
  TCredentials c = used;
  // A password sign-in brings a new ticket: later sign-ins of this run (a lost server, a
  // restart of it) and, beside a stored password, of later runs show it instead.
  if (const TValue* t = rec.Find("ticket"); t && t->Kind() == TValueKind::String) {
    KeepTicket(c, t->AsText());
    c.Ticket = t->AsText();
  }
  if (const TValue* newver = rec.Find("newver"); newver && newver->Kind() == TValueKind::String) {
    const std::string on_server = newver->AsText();
    if (auto notice = PackageUpdateNotice(options_.ClientVersion, on_server,
                                          settings_.PackageUpdateTold)) {
      qInfo("the server has version %s; this packaged program (%s) is left to the package "
            "manager", on_server.c_str(), options_.ClientVersion.c_str());
      settings_.PackageUpdateTold = on_server;  // saved with the sign-in below
      Information(*notice);
    }
  }
  login_ = c.Login;
  show_config_buttons_ = rec.Get("config1c").AsBoolean();
  // A server older than the setting sends none: a notice, as its default.
  support_consent_ = TSupportConsent::Notify;
  SupportConsentFromText(rec.Get("supportconsent").AsText(), support_consent_);
  uid_ = rec.Get("UID").AsInteger();
  sid_ = rec.Get("sid").AsText();
  roles_ = {};
  for (TRole role : {r1C, rChat, rAdminUsers, rAdminBases})
    if (const TValue* v = rec.Find(RoleColumn(role)); v && !v->IsNull()) roles_.Include(role);
  // The server tells who is online right after the sign-in, and forgets it when it restarts.
  active_users_.Clear();

  auto take = [&](TTableId t) {
    TValue* v = rec.Find(ReplyName(t));
    if (!v || v->Kind() != TValueKind::DataSet) return;
    tables_.Replace(t, std::move(v->AsDataSet()));
    TableChanged(t);
  };
  if (rec.Has("users")) {
    take(TTableId::GUsersTable);
    take(TTableId::UsersTable);
  }
  if (rec.Has("bases")) {
    take(TTableId::GBasesTable);
    take(TTableId::BasesTable);
  }
  take(TTableId::Bases1CTable);
  take(TTableId::UsersBasesTable);

  calls_session_ = link_->CallsSession();
  signed_in_ = c;
  // The sign-in window offers the login that last succeeded (also after "Сменить
  // пользователя", which starts the program again).
  settings_.UserName = c.Login;
  // The second sign-in only now: the server refuses it until the first one has finished.
  const uint64_t gen = gen_;
  // With what the first one showed, which the server recognises without a hash.
  TFunction login2("login2", {{"User", used.Login}});
  if (used.Ticket.empty())
    login2.Set("Pass", used.Password);
  else
    login2.Set("Ticket", TValue::String(used.Ticket));
  link_->PollCall(std::move(login2),
                  [this, gen](net::TCallResult r) { OnLogin2Reply(gen, std::move(r)); });
}

void TDM::OnLogin2Reply(uint64_t gen, net::TCallResult r) {
  if (gen != gen_ || login_.empty()) return;
  if (!r.Ok()) {
    if (Transient(r)) return LostServer(r.Error);
    reconnect_.reset();
    TearDown();
    return Error(r.Error);
  }
  qInfo("signed in to %s:%u as %s", endpoint_.Host.c_str(), unsigned(endpoint_.Port),
        login_.c_str());
  poll_.Start(login_, link_->PollSession());
  ping_timer_.start();
  quiet_attempt_ = false;
  reconnect_.reset();
  status_ = usOnline;
  emit ownStatusChanged(status_);
  if (chosen_status_ != usOnline) ChangeStatus(chosen_status_);
  idle_timer_.start();
  // The gateway takes the ticket as the password: after a server restart every client's
  // remote support comes back without a password check either.
  if (remote_)
    remote_->Start(signed_in_->Login,
                   signed_in_->Ticket.empty() ? signed_in_->Password : signed_in_->Ticket,
                   endpoint_.Host, endpoint_.Port, kRemoteResends);
  SaveConfig();
  if (!options_.ProgramFile.empty())
    AddToAutorun(options_.AutostartFolder, options_.ProgramFile, settings_);
  emit signedIn();
}

void TDM::RunUpdate(const TRecord& rec) {
  if (!CanReplaceProgram(options_.ProgramFile)) {
    // A server that does not know "noupdate" sent a program this user may not replace.
    reconnect_.reset();
    TearDown();
    return Error(PackageUpdateNotice(options_.ClientVersion, rec.Get("newver").AsText(), {})
                     .value_or("Неверный ответ сервера!"));
  }
  Information("Найдена новая версия программы!\r\nТекущая версия: " + options_.ClientVersion +
              "\r\nНа сервере: " + rec.Get("newver").AsText() + "\r\nПрограмма будет обновлена");
  reconnect_.reset();
  TUpdateTarget target;
  target.DirConfig = options_.Config.DirConfig;
  target.Program = options_.ProgramFile;
  target.Pid = options_.UpdatePid > 0 ? options_.UpdatePid : ::getpid();
  target.WaitForEnd = options_.UpdateWaitForEnd;
  target.CurrentVersion = options_.ClientVersion;
  try {
    InstallUpdate(rec.Get("newverhost").AsBytes(), target);
  } catch (const std::exception& e) {
    TearDown();
    return Error(e.what());
  }
  TearDown();
  emit quitRequested();
}

// --- Keeping the session ---

void TDM::OnPing(uint64_t gen, net::TCallResult r) {
  if (gen != gen_ || login_.empty()) return;
  if (!r.Ok()) {
    if (r.Kind == net::TCallResult::TKind::Aborted) return LostServer(r.Error);
    TearDown();
    return Error(r.Error);
  }
  // A new session on the first connection: the server no longer knows ours.
  if (link_->CallsSession() != calls_session_) return LostSession();
  ping_timer_.start();  // the next ping is armed only by a good answer
}

void TDM::OnPollError(net::TCallResult r) {
  if (login_.empty()) return;
  if (r.Kind == net::TCallResult::TKind::Aborted) return LostServer(r.Error);
  TearDown();
  Error(r.Error);
}

void TDM::LostServer(const std::string& why) {
  if (!logged_in_) return;
  const bool quiet = quiet_attempt_;
  const bool was_signed_in = !login_.empty();
  if (was_signed_in) qInfo("lost the server: %s; signing in again when it answers", why.c_str());
  std::optional<TCredentials> again = quiet ? reconnect_ : std::nullopt;
  if (!quiet && was_signed_in) again = signed_in_;
  reconnect_.reset();
  TearDown();
  // A changed certificate does not mend itself; the user must see why.
  if (why.starts_with("Сертификат сервера")) return Error(why);
  // Only a sign-in the user waits for gets the box. A running session that lost the server
  // comes back by itself; meanwhile the tray says so (a box on every screen of the company,
  // left standing after the server is back, helps nobody).
  if (!quiet && !was_signed_in) Error(kServerNotFound);
  if (again) StartReconnect(*again, options_.ReconnectInterval);
}

void TDM::LostSession() {
  if (login_.empty() || !signed_in_) return;
  const TCredentials again = *signed_in_;
  TearDown();
  qInfo("the server no longer knows this session (it restarted); signing in again");
  StartReconnect(again, std::chrono::milliseconds(0));
}

void TDM::StartReconnect(TCredentials c, std::chrono::milliseconds first) {
  reconnect_ = std::move(c);
  reconnect_timer_.start(first);
}

void TDM::TearDown() {
  const bool was_signed_in = !login_.empty();
  if (!logged_in_ && !was_signed_in) return;
  idle_timer_.stop();
  link_->DropQueued();
  ping_timer_.stop();
  poll_.Stop();
  if (remote_ && was_signed_in) remote_->Stop();
  login_.clear();
  logged_in_ = false;
  link_->Disconnect();
  uid_ = -1;
  sid_.clear();
  roles_ = {};
  status_ = usOffline;
  attempt_.reset();
  ++gen_;
  if (was_signed_in) emit sessionEnded();
}

void TDM::Logout(bool by_user) {
  if (by_user) return SignOut();
  // Asked for from outside: a lost server is not signed in again after this either.
  reconnect_.reset();
  reconnect_timer_.stop();
  TearDown();
}

void TDM::ShowAlert(const std::string& caption, const std::string& text) {
  AlertsOrNone(alerts_).ShowAlert(caption, text);
}

void TDM::ShowAlertChat(const std::string& caption, const std::string& text,
                        const std::string& sender) {
  AlertsOrNone(alerts_).ShowAlertChat(caption, text, sender);
}

void TDM::SignOut() {
  reconnect_.reset();
  reconnect_timer_.stop();
  if (login_.empty()) return TearDown();
  idle_timer_.stop();
  link_->DropQueued();
  ping_timer_.stop();
  poll_.Stop();
  const uint64_t gen = gen_;
  link_->Call(TFunction("Logout", {{"User", login_}}), [this, gen](net::TCallResult) {
    if (gen == gen_) TearDown();
  });
}

void TDM::Restart(const QString& reason) {
  qInfo("the session ended (%s); starting again", qUtf8Printable(reason));
  reconnect_.reset();
  reconnect_timer_.stop();
  TearDown();
  emit restartRequested(reason);
}

void TDM::Error(const std::string& text) {
  if (text == kUserGoneText) return Restart(Q(text));
  // The administrator ended this session: after the message the session is over, and a
  // user whose rights changed signs in again to get the new ones.
  if (text == kAccountDeleted || text == kRightsChanged) {
    std::optional<TCredentials> again;
    if (text == kRightsChanged) again = signed_in_;
    TearDown();
    emit errorRaised(Q(text));
    if (again) StartReconnect(*again, std::chrono::milliseconds(0));
    return;
  }
  emit errorRaised(Q(text));
}

void TDM::Information(const std::string& text) {
  emit informationRaised(Q(text));
}

void TDM::ChangeStatus(TUserStatus status) {
  status_ = status;
  emit ownStatusChanged(status_);
  if (login_.empty()) return;
  link_->Call(TFunction("status", {{"user", login_}, {"status", static_cast<int32_t>(status)}}),
              [](net::TCallResult) {});
}

void TDM::ChooseStatus(TUserStatus status) {
  if (status != usOnline && status != usWalked && status != usBusy) return;
  chosen_status_ = status;
  if (!login_.empty()) ChangeStatus(status);
}

void TDM::IdleTick() {
  if (!idle_ || login_.empty()) return;
  const auto idle = idle_->IdleTime();
  if (!idle) return;
  const std::chrono::milliseconds limit = std::chrono::minutes(settings_.TimeIddleChatStatusWalked);
  if (limit < *idle) {
    if (status_ != usWalked) ChangeStatus(usWalked);
  } else if (status_ == usWalked && chosen_status_ != usWalked) {
    ChangeStatus(chosen_status_);
  }
}

// --- Pushes ---

void TDM::OnBatch(TArray batch) {
  if (login_.empty()) return;
  ReadPushes(std::move(batch), *this);
}

bool TDM::PresenceShown() const {
  return roles_.Has(rChat) || roles_.Has(rAdminUsers);
}

void TDM::OnOnline(const std::string& login) {
  if (login_.empty() || !PresenceShown()) return;
  active_users_.Set(login, usOnline);
  emit userStatusChanged(Q(login), usOnline);
}

void TDM::OnOffline(const std::string& login) {
  if (login_.empty() || !PresenceShown()) return;
  active_users_.Set(login, usOffline);
  emit userStatusChanged(Q(login), usOffline);
}

void TDM::OnStatus(const std::string& login, int32_t status) {
  if (login_.empty() || !PresenceShown()) return;
  active_users_.Set(login, status);
  emit userStatusChanged(Q(login), status);
}

void TDM::OnChat(const std::string& from, const std::string& text, TDateTime sent) {
  if (login_.empty() || !roles_.Has(rChat)) return;
  // The time it was sent, as the history shows it: a message kept for a user who was offline
  // must not look as if it had just been written.
  emit conversationLine(Q(from), Q(from), Q(text),
                        sent.IsZero() ? QDateTime::currentDateTime() : ToQt(sent), clReceived);
}

void TDM::OnRelogin(const std::string& sid) {
  if (login_.empty() || sid == sid_) return;
  Restart(Q(kUserGoneText));
}

void TDM::OnTable(TTableId table, TDataSet data) {
  if (login_.empty()) return;
  tables_.Replace(table, std::move(data));
  TableChanged(table);
}

void TDM::TableChanged(TTableId t) {
  switch (t) {
    case TTableId::Bases1CTable: emit bases1CChanged(); break;
    case TTableId::UsersTable:
    case TTableId::GUsersTable: emit usersChanged(); break;
    case TTableId::BasesTable:
    case TTableId::GBasesTable: emit basesChanged(); break;
    case TTableId::UsersBasesTable: emit usersBasesChanged(); break;
  }
}

void TDM::OnClearCache() {
  if (login_.empty()) return;
  if (clear_cache_)
    clear_cache_();
  else
    qWarning("the server asked to clear the 1C caches, but no cache cleaner is set");
}

void TDM::OnHistory(const std::string& login1, const std::string& login2, TDataSet data) {
  if (login_.empty() || !roles_.Has(rChat)) return;
  emit historyReceived(Q(login1), Q(login2), std::make_shared<const TDataSet>(std::move(data)));
}

// --- Services ---

void TDM::CallWithError(const TFunction& fn, std::function<void()> on_success) {
  CallWithResult(fn, [on_success = std::move(on_success)](const TValue&) {
    if (on_success) on_success();
  });
}

void TDM::CallWithResult(const TFunction& fn, std::function<void(const TValue&)> on_success) {
  if (login_.empty()) return;
  const uint64_t gen = gen_;
  link_->Call(fn, [this, gen, on_success = std::move(on_success)](net::TCallResult r) {
    if (gen != gen_) return;
    if (r.Ok()) {
      if (on_success) on_success(r.Value);
    } else if (r.Kind == net::TCallResult::TKind::Aborted) {
      LostServer(r.Error);
    } else {
      Error(r.Error);  // the session stays
    }
  });
}

void TDM::PostChanges(TTableId table, std::function<void(const TGivenUids&)> on_done) {
  if (!IsTracked(table) || login_.empty()) return;
  auto changes = tables_.TakeChanges(table);
  if (!changes) return;
  CallWithResult(
      TFunction("ChangeTable",
                {{"user", login_}, {"table", PushName(table)}, {"data", std::move(*changes)}}),
      [this, table, on_done = std::move(on_done)](const TValue& answer) {
        const TGivenUids ids = GivenUidsOf(answer);
        ApplyGivenUids(tables_, table, ids);
        if (!ids.empty()) TableChanged(table);
        if (on_done) on_done(ids);
      });
  if (table == TTableId::UsersTable || table == TTableId::GUsersTable) emit usersChanged();
}

void TDM::GroupAddBasesUsers(const std::vector<int32_t>& user_uids,
                             const std::vector<int32_t>& base_uids) {
  if (user_uids.empty() || base_uids.empty()) return;
  CallWithError(TFunction("GroupAddBasesUsers",
                          {{"user", login_},
                           {"useruids", TArray(user_uids.begin(), user_uids.end())},
                           {"basesuids", TArray(base_uids.begin(), base_uids.end())}}));
}

void TDM::SendSetBases(int32_t user_uid, TRecord data) {
  CallWithError(
      TFunction("SetBases", {{"user", login_}, {"uid", user_uid}, {"data", std::move(data)}}));
}

void TDM::DeleteFolder(const std::string& table, int32_t folder_uid) {
  const TTableId folders = table == "GROUPS_BASES" ? TTableId::GBasesTable : TTableId::GUsersTable;
  std::vector<int32_t> uids;
  {
    auto lock = tables_.LockFor(folders);
    uids = CollectFolders(tables_.Table(folders), folder_uid);
  }
  TArray list(uids.begin(), uids.end());
  CallWithError(TFunction("DeleteFolder",
                          {{"user", login_}, {"tablename", table}, {"uids", std::move(list)}}));
}

void TDM::ShowHideBasesGroup(int32_t folder_uid, bool show) {
  std::vector<int32_t> uids;
  {
    auto lock = tables_.LockBases();
    uids = BasesToShowHide(tables_.Table(TTableId::GBasesTable),
                           tables_.Table(TTableId::BasesTable), folder_uid, show);
  }
  if (uids.empty()) return;
  TArray list(uids.begin(), uids.end());
  CallWithError(
      TFunction("ShowHideBases", {{"user", login_}, {"showing", show}, {"uids", std::move(list)}}));
}

void TDM::ClearCache(const std::string& login) {
  CallWithError(TFunction("clearcache", {{"user", login_}, {"to", login}}),
                [this, login] { Information("Кэш пользователя \"" + login + "\" очищен!"); });
}

void TDM::ReportAudit(const TAuditNote& note) {
  if (login_.empty()) return;
  TFunction fn("AuditReport", {{"user", login_}, {"peer", note.Peer}, {"kind", note.Kind},
                               {"details", note.Details}});
  if (note.Seconds) fn.Set("seconds", *note.Seconds);
  link_->Call(fn, [](net::TCallResult) {});
}

void TDM::FetchAudit(TRecord fields,
                     std::function<void(const TValue& answer, const std::string& error)> done) {
  if (login_.empty()) return done(TValue(), "Вход не выполнен.");
  fields.Set("user", login_);
  const uint64_t gen = gen_;
  link_->Call(TFunction("GetAudit", std::move(fields)),
              [this, gen, done = std::move(done)](net::TCallResult r) {
                if (gen != gen_) return;
                if (r.Ok())
                  done(r.Value, {});
                else
                  done(TValue(), r.Error);
              });
}

void TDM::LoadMsg(const std::string& login1, const std::string& login2, TDateTime start,
                  TDateTime end) {
  if (login1.empty()) return;
  CallWithError(TFunction("LoadHistoryMsg", {{"user", login_},
                                             {"login1", login1},
                                             {"login2", login2},
                                             {"startdate", start},
                                             {"enddate", end}}));
}

void TDM::SendText(const std::string& to, const std::string& text) {
  if (login_.empty()) return;
  const TDateTime now = TDateTime::Now();
  const QDateTime shown = ToQt(now);
  if (roles_.Has(rChat)) emit conversationLine(Q(to), Q(login_), Q(text), shown, clOwn);
  const uint64_t gen = gen_;
  const std::string me = login_;
  link_->Call(TFunction("SendText", {{"user", login_}, {"to", to}, {"text", text}, {"dt", now}}),
              [this, gen, me, to, text, shown](net::TCallResult r) {
                if (gen != gen_ || r.Ok()) return;
                emit conversationLine(Q(to), QString::fromUtf8(kChatErrorHeader),
                                      Q(r.Error + "\r\n" + "Сообщение не доставлено!"), shown,
                                      clError);
                emit conversationLine(Q(to), Q(me), Q(text), shown, clError);
                if (r.Kind == net::TCallResult::TKind::Aborted) return LostServer(r.Error);
                if (r.Error == kUserGoneText) Restart(Q(r.Error));
              });
}

void TDM::ExecuteHelp() {
  const uint64_t gen = gen_;
  link_->Call(TFunction("gethelp"), [this, gen](net::TCallResult r) {
    if (gen != gen_) return;
    if (!r.Ok()) {
      if (r.Kind != net::TCallResult::TKind::Aborted) return Error(r.Error);
      if (logged_in_) return LostServer(r.Error);
      return Error(kServerNotFound);
    }
    std::string bytes;
    bool html = false;
    if (r.Value.Kind() == TValueKind::Record) {
      const TValue& help = r.Value.AsRecord().Get("help");
      if (!help.IsNull()) bytes = help.AsBytes();
      // Only the kind is taken from the server's name, never a path.
      const TValue& name = r.Value.AsRecord().Get("name");
      html = !name.IsNull() && name.AsText().ends_with(".html");
    }
    const fs::path target = options_.Config.DirConfig / (html ? kHtmlHelpFileName : kHelpFileName);
    // Written beside and renamed over: a help file that is open stays readable, and the new
    // one takes its place.
    const fs::path tmp = target.string() + ".tmp";
    std::error_code ec;
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.flush();
      if (!out) fs::remove(tmp, ec);
    }
    if (fs::exists(tmp, ec)) fs::rename(tmp, target, ec);
    if (!fs::exists(target, ec)) return Error("Файл справки не найден на сервере!");
    if (open_document_ && !open_document_(target))
      Error("Не удалось открыть файл справки " + target.string());
  });
}

}  // namespace talvenor::client
