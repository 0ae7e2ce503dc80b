#include "server/host/data_module.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "common/program_version.h"
#include "server/gateway/portal_gateway.h"
#include "server/host/audit_sweep.h"
#include "server/host/ping_db.h"
#include "server/host/ping_store.h"
#include "server/host/remote_session_audit.h"
#include "server/host/server_settings_check.h"
#include "server/host/status_page.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/first_user.h"
#include "server/store/password.h"
#include "server/store/private_files.h"
#include "server/store/resume_ticket.h"
#include "server/store/store_copy.h"
#include "server/store/store_error_text.h"

namespace talvenor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "talvenor-server";
constexpr const char* kTicketKeyFile = "tickets.key";
constexpr const char* kTlsTicketKeyFile = "tls-tickets.key";

// Kilobytes the way the log has always shown them: rounded to two places, no trailing zeros.
std::string Kb(uint64_t bytes) {
  const double kb = std::round(static_cast<double>(bytes) / 1024.0 * 100.0) / 100.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", kb);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

int WorkerThreads(int configured) {
  if (configured > 0) return configured;
  // The workers run the remote functions (the I/O threads, one per core, only read and write).
  // Long polls and a repeated sign-in park their calls, but a sign-in holds its worker while
  // it waits for one of the few password-hashing slots: enough workers keep the other calls
  // going during a burst of sign-ins.
  return std::max(8, 4 * static_cast<int>(std::thread::hardware_concurrency()));
}

store::TThrottleSettings Throttle(const TServerSettings& s) {
  store::TThrottleSettings t;
  t.LoginFailures = s.LoginFailuresPerLogin;
  t.AddressFailures = s.LoginFailuresPerAddress;
  t.Window = std::chrono::seconds(std::max(1, s.LoginFailureWindow));
  t.Block = std::chrono::seconds(std::max(1, s.LoginBlockSeconds));
  t.MaxBlock = std::chrono::seconds(std::max(s.LoginBlockSeconds, s.LoginBlockMaxSeconds));
  return t;
}

}  // namespace

// The gateway checks portal logins against the running engine's users and rights.
void TDM::MakeGate(net::TExecutor main_thread) {
  gateway::TGatewayHooks hooks;
  // A gateway login is a password guess like any other: the engine's throttle counts it,
  // and a refused one comes back with the throttle's text and without a hash.
  hooks.CheckLogin = [this](const std::string& user, const std::string& password,
                            const std::string& peer) {
    const auto engine = provider_.Engine();
    if (!engine) throw net::TRemoteError("Сервер не запущен");
    store::TPasswordVerdict verdict{};
    try {
      verdict = engine->VerifyPassword(user, password, store::PeerAddress(peer));
    } catch (const store::TEngineError& e) {
      throw net::TRemoteError(e.what());
    } catch (const std::exception& e) {
      // The store's own text names statements and files: the log has it, the peer does not.
      log_.Log("Gateway login check: " + store::StoreErrorText(e));
      throw net::TRemoteError("The server cannot check the login now.");
    }
    switch (verdict) {
      case store::TPasswordVerdict::Ok: return gateway::TLoginCheck::Ok;
      case store::TPasswordVerdict::UnknownUser: return gateway::TLoginCheck::UnknownUser;
      default: return gateway::TLoginCheck::WrongPassword;
    }
  };
  hooks.IsAdmin = [this](const std::string& user) {
    const auto engine = provider_.Engine();
    const auto u = engine ? engine->Users().FindByLogin(user) : std::nullopt;
    return u && u->RoleAdminUsers;
  };
  hooks.Log = [this](std::string_view text) { log_.Log(text); };
  hooks.OnUserLogin = [this](const std::string& user) { log_.Log("Вход " + user); };
  hooks.OnUserLogout = [this](const std::string& user) { log_.Log("Выход " + user); };
  hooks.OnRemoteSession = [this](const gateway::TRemoteSession& session) {
    if (const auto engine = provider_.Engine()) engine->Audit().Record(RemoteSessionEntry(session));
  };
  gateway::TGatewayOptions options;
  options.UserEvents = std::move(main_thread);
  gate_ = std::make_unique<gateway::TPortalGateway>(std::move(hooks), std::move(options));
  provider_.SetGroupQuery(
      [gate = gate_.get()](const std::string& owner, const std::string& member,
                           std::string_view group) { return gate->InGroup(owner, member, group); });
}

TDM::TDM(TDMOptions options, net::TExecutor main_thread)
    : options_(std::move(options)),
      box_(options_.KeyFile),
      ini_(OpenServerSettings(options_.ConfigFile.empty() ? options_.Home / "ConfigServer.ini"
                                                          : options_.ConfigFile)),
      log_(options_.Home, kProgramName),
      provider_(ProductVersion(), options_.Home / "talvenor-host") {
  provider_.SetHelpFolders(options_.Home, options_.ProgramFolder);
  ReadSettings();
  MakePool();
  started_ = TDateTime::Now();
  MakeGate(main_thread);

  net::TListenerEvents events;
  events.OnListenStart = [this] { log_.Log("Listen start..."); };
  events.OnListenStop = [this](uint64_t in, uint64_t out) { OnListenStop(in, out); };
  events.OnListenLost = [this] { log_.Log("Gateway Listener Lost"); };
  events.OnListenError = [this](const std::string& message) {
    log_.Log("Error: " + message);
    log_.Log("GATEWAY IS NOT ACCESSIBLE ANYMORE");
  };
  events.OnException = [this](const std::string& cls, const std::string& message) {
    log_.Log("Exception class: " + cls + " error: " + message);
  };
  server_ = std::make_unique<net::THttpServer>(net::TServerOptions{}, std::move(main_thread),
                                               std::move(events));
  server_->Handle("/", MakeStatusPage());
  server_->Handle(provider_.Module()->Path(), provider_.Module());
  server_->Handle(gate_->Module()->Path(), gate_->Module());
}

TDM::~TDM() {
  StopServer();
  provider_.SetEngine(nullptr);
}

void TDM::ReadSettings() {
  settings_ = talvenor::ReadSettings(ini_, box_, options_.Home);
}

void TDM::WriteSettings() {
  talvenor::WriteSettings(ini_, settings_, box_);
}

store::TDBSettings TDM::PoolSettings(const TServerSettings& s) const {
  store::TDBSettings db;
  db.Type = s.DBType;
  db.Server = s.DBServer;
  db.Database = s.DBName;
  db.UserName = s.DBUserName;
  db.Password = s.DBPassword;
  db.SslMode = s.DBSslMode;
  db.ScriptFolder = options_.ProgramFolder;
  return db;
}

void TDM::MakePool() {
  store::TDBSettings db = PoolSettings(settings_);
  if (pool_) {
    const store::TDBSettings& cur = pool_->Settings();
    if (cur.Type == db.Type && cur.Server == db.Server && cur.Database == db.Database &&
        cur.UserName == db.UserName && cur.Password == db.Password && cur.SslMode == db.SslMode &&
        cur.ScriptFolder == db.ScriptFolder)
      return;
    pool_->CloseAll();
  }
  pool_ = std::make_unique<store::TDBPool>(std::move(db));
}

bool TDM::StartServer(std::string& error) {
  MakePool();
  if (server_->Listening()) server_->Stop();
  if (ping_) ping_->StopPing();

  int port = -1;
  try {
    port = std::stoi(settings_.Port);
  } catch (...) {
  }
  // Port 0 takes any free port (tests); the bound one is Port().
  if (port < 0 || port > 65535 || settings_.Port.empty()) {
    error = "Неверный номер порта: " + settings_.Port;
    return false;
  }
  net::TServerOptions& o = server_->Options();
  o.Port = static_cast<uint16_t>(port);
  o.WorkerThreads = WorkerThreads(settings_.Threads);
  o.IoThreads = settings_.IoThreads;
  o.BodyBudgetBytes = static_cast<size_t>(settings_.BodyBudgetMB) << 20;
  o.Tls.Enabled = settings_.TLS;
  o.Tls.CertFile = settings_.Certificate;
  o.Tls.KeyFile = settings_.PrivateKey;
  o.Tls.Folder = options_.Home;
  if (settings_.TLS && settings_.TicketDays > 0) {
    // The keys of the TLS session tickets, kept sealed like the resumption tickets' key:
    // clients coming back after a restart resume their TLS sessions as well.
    try {
      o.Tls.TicketKeys =
          store::LoadSealedKey(options_.Home / kTlsTicketKeyFile, box_, net::kTicketKeysSize);
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }

  log_.Stop();
  if (!pool_->CheckDatabase(error)) return false;
  if (settings_.UseLog) log_.Start();
  if (settings_.DBType == dbtSQLite) {
    for (const std::string& warning : store::StoreAccessWarnings(settings_.DBName)) {
      std::cerr << warning << std::endl;
      log_.Log(warning);
    }
  }

  store::TEngineOptions eo;
  eo.ProgramFolder = options_.Home;
  eo.AutoRegUsers = settings_.AutoRegUsers;
  eo.AllowEmptyPasswords = settings_.AllowEmptyPasswords;
  eo.TicketDays = settings_.TicketDays;
  eo.Config1C = settings_.ShowConfigButtons;
  eo.SupportConsent = settings_.RemoteSupportConsent;
  eo.Throttle = Throttle(settings_);
  try {
    // Kept sealed in the home folder, so that tickets outlive a restart; a new file (the old
    // one deleted) refuses every ticket given before.
    if (settings_.TicketDays > 0)
      eo.TicketKey = std::make_shared<const store::TTicketKey>(
          store::LoadTicketKey(options_.Home / kTicketKeyFile, box_));
    provider_.SetEngine(nullptr);
    auto engine = std::make_shared<store::TEngine>(
        *pool_, eo, [this](std::string_view text) { log_.Log(text); });
    store::InstallLoginDataSets(*engine);
    // A user deleted or stripped of a right loses the remote-support login too.
    engine->SetShutOutHook([gate = gate_.get()](const std::string& login) {
      if (gate) gate->EndLogin(login);
    });
    provider_.SetEngine(engine);
    audit_sweep_ = std::make_unique<TAuditSweep>(
        engine, settings_.AuditDays, [this](std::string_view text) { log_.Log(text); });
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }

  if (settings_.UsePing) {
    if (auto why = TIcmpPinger::Unavailable()) {
      log_.Log("IB server ping is off: " + *why);
    } else {
      ping_ = MakePing(*pool_, provider_);
      ping_->StartPing(std::chrono::seconds(std::max(1, settings_.PingInterval)));
      provider_.SetHostListChanged([p = ping_.get()] { p->RequestRebuild(); });
    }
  }

  if (!server_->Start(&error)) {
    StopServer();
    return false;
  }
  return true;
}

void TDM::StopServer() {
  provider_.SetHostListChanged(nullptr);
  audit_sweep_.reset();
  if (ping_) {
    ping_->StopPing();
    ping_.reset();
  }
  if (server_->Listening()) server_->Stop();
  if (pool_) pool_->CloseAll();
}

bool TDM::Listening() const {
  return server_->Listening();
}

uint16_t TDM::Port() const {
  return server_->Port();
}

void TDM::OnListenStop(uint64_t bytes_in, uint64_t bytes_out) {
  log_.Log("Listen stop... Total data IN: " + Kb(bytes_in) + " Kb" +
           " Total data OUT: " + Kb(bytes_out) + " Kb");
  log_.Log("Password hash checks since the start: " + std::to_string(store::PasswordHashChecks()));
  if (settings_.UseLog) log_.Stop();
}

std::string TDM::CreateStore() {
  pool_.reset();
  MakePool();
  const std::string password = store::FirstUserPassword(ini_, box_);
  pool_->CreateDatabase(password);
  return "Информационная база данных успешно создана!\r\n"
         "Для входа в приложении Host используйте пользователя:\r\n"
         "Логин: admin\r\n"
         "Пароль: " +
         password;
}

std::string TDM::CopyStore(const fs::path& settings_file,
                           const std::function<void(const std::string&)>& progress) {
  MakePool();
  std::string error;
  if (!pool_->CheckDatabase(error)) throw std::runtime_error(error);
  if (!fs::is_regular_file(settings_file))
    throw std::runtime_error("no settings file " + settings_file.string());
  // The target's section DB only; its other sections are not this server's business.
  const TServerSettings to = talvenor::ReadSettings(OpenServerSettings(settings_file), box_,
                                                    settings_file.parent_path());
  store::TDBPool target(PoolSettings(to));
  if (to.DBType == settings_.DBType && target.Settings().Server == pool_->Settings().Server &&
      to.DBName == settings_.DBName)
    throw std::runtime_error("the target is the configured store itself");
  const auto tables = store::CopyStore(*pool_, target, [&](std::string_view table, int64_t rows) {
    if (progress && rows > 0 && rows % 100000 == 0)
      progress(std::string(table) + ": " + std::to_string(rows) + " rows so far");
  });
  std::string summary;
  for (const store::TCopiedTable& t : tables)
    summary += t.Name + ": " + std::to_string(t.Rows) + "\n";
  return summary;
}

std::string TDM::ServerVersion() const {
  return ProductVersion();
}

}  // namespace talvenor
