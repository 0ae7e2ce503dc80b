#include "tools/cli.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>

#include <CLI/CLI.hpp>

#include "common/program_version.h"
#include "common/server_address.h"
#include "common/value.h"
#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"
#include "tools/directory_commands.h"
#include "tools/audit_commands.h"
#include "tools/files_commands.h"
#include "tools/json_value.h"
#include "tools/launcher_commands.h"
#include "tools/ticket_file.h"

namespace talvenor::cli {

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr const char* kModulePath = "/$MSG";
constexpr const char* kDefaultServer = "127.0.0.1:11064";
constexpr uint16_t kDefaultPort = 11064;
// The desktop client pings this often on its call connection; a session left idle longer
// than the server's lifetime would expire, and the first session's end signs the user out.
constexpr auto kPingEvery = 20s;
// A poll that comes back empty at once (a session the server no longer counts as the
// user's gets null without waiting) is not repeated sooner than this.
constexpr auto kMinPollGap = 1s;

struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TOptions {
  std::string Server = kDefaultServer;
  bool Plain = false;
  bool TrustNew = false;
  std::string User;
  std::string Password;
  bool HasUser = false;
  bool HasPassword = false;
  std::string Function;
  std::vector<std::string> Fields;
  int Seconds = 60;
};

struct TServer {
  std::string Host;
  uint16_t Port = kDefaultPort;
  std::string Shown() const {
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
  }
};

// HOST, HOST:PORT, [IPv6] or [IPv6]:PORT; a bare IPv6 address has no port.
TServer ParseServer(const std::string& text) {
  std::string why;
  const std::optional<TServerAddress> a = ParseServerAddress(text, &why);
  if (!a) throw TUsageError("--server \"" + text + "\": " + why);
  return {a->Host, a->Port.value_or(kDefaultPort)};
}

// One HTTP(S) connection with the module client of "/$MSG" on it.
class TConnection {
 public:
  TConnection(net::TIoThreads& io, const net::TClientOptions& options)
      : client_(io.Executor(), net::StrandExecutor(io.Executor()), options),
        msg_(client_, kModulePath) {}

  // Blocks until the call's one result; the layer's time-outs and re-sends bound the wait.
  net::TCallResult Call(TFunction fn) {
    auto done = std::make_shared<std::promise<net::TCallResult>>();
    auto result = done->get_future();
    msg_.Call(std::move(fn), [done](const net::TCallResult& r) { done->set_value(r); });
    return result.get();
  }
  void Post(TFunction fn, net::TResultHandler on_result) {
    msg_.Call(std::move(fn), std::move(on_result));
  }
  // Drops the call in flight: the server forgets a parked call whose connection closed.
  void Close() {
    msg_.DropQueued();
    client_.Disconnect();
  }

 private:
  net::THttpClient client_;
  net::TClientModule msg_;
};

// The server's text for a resumption ticket it no longer takes.
constexpr const char* kTicketRefusedText = "Сессия устарела, войдите с паролем.";

class TRunner {
 public:
  TRunner(const TOptions& o, std::ostream& out, std::ostream& err, const TCliEnvironment& env)
      : o_(o), out_(out), err_(err), env_(env), address_(ParseServer(o.Server)) {}

  int UserList() { return CallCommand("UserList", {}, false); }
  int Call() {
    TRecord fields;
    for (const std::string& arg : o_.Fields) {
      auto [name, value] = ParseFieldArgument(arg);
      if (fields.Has(name)) throw TUsageError("the field \"" + name + "\" is given twice");
      fields.Append(std::move(name), std::move(value));
    }
    return CallCommand(o_.Function, std::move(fields), o_.HasUser);
  }
  int Poll();
  // Signs in on one connection around `body`, as call does.
  int SignedIn(const std::function<int(const TRecord&, const TCaller&)>& body) {
    if (!o_.HasUser) throw TUsageError("this command signs in: give --user");
    auto options = ClientOptions();
    net::TIoThreads io(1);
    TConnection conn(io, options);
    auto login = SignInOn(conn);
    if (!Check(login)) return kExitFailed;
    WarnUpdate(login);
    int code = kExitFailed;
    try {
      code = body(login.Value.AsRecord(), [&](TFunction fn) { return conn.Call(std::move(fn)); });
    } catch (...) {
      SignOut(conn);
      throw;
    }
    if (!SignOut(conn)) code = kExitFailed;
    return code;
  }
  const std::string& User() const { return o_.User; }
  // The same server and sign-in for the gateway's portal login.
  TPortalLogin PortalLogin() {
    if (!o_.HasUser) throw TUsageError("files signs in: give --user");
    const net::TClientOptions c = ClientOptions();
    return {c.Host, c.Port, c.Tls, c.Pins, c.FirstContact, o_.User, Password()};
  }

 private:
  net::TClientOptions ClientOptions() {
    net::TClientOptions c;
    c.Host = address_.Host;
    c.Port = address_.Port;
    c.Tls = !o_.Plain;
    c.FirstContact = o_.TrustNew ? net::TFirstContact::Trust : net::TFirstContact::Refuse;
    if (c.Tls) {
      if (env_.PinFile.empty())
        throw std::runtime_error(
            "no config folder to keep certificate pins in; set HOME or XDG_CONFIG_HOME");
      c.Pins = std::make_shared<net::TFilePinStore>(env_.PinFile);
    }
    return c;
  }

  const std::string& Password() {
    if (!o_.HasPassword) {
      auto typed = env_.ReadPassword ? env_.ReadPassword(o_.User) : std::nullopt;
      if (!typed)
        throw TUsageError("--user " + o_.User +
                          " needs a password: give --password, set TALVENOR_PASSWORD or type "
                          "it when asked");
      o_.Password = std::move(*typed);
      o_.HasPassword = true;
    }
    return o_.Password;
  }

  TFunction LoginCall() {
    return TFunction("Login", {{"user", o_.User}, {"pass", Password()}, {"ver", ProductVersion()}});
  }

  // "Login" on `conn`: with the ticket kept from an earlier sign-in when there is one (no
  // password asked), else, or when the server no longer takes it, with the password; a
  // password sign-in's new ticket is kept.
  net::TCallResult SignInOn(TConnection& conn) {
    const std::optional<TTicketFile> tickets = Tickets();
    const std::string server = address_.Shown();
    if (tickets && !o_.HasPassword) {
      if (std::string ticket = tickets->Find(server, o_.User); !ticket.empty()) {
        auto r = conn.Call(TFunction("Login", {{"user", o_.User},
                                               {"ticket", TValue::String(ticket)},
                                               {"ver", ProductVersion()}}));
        if (r.Ok() || r.Error != kTicketRefusedText) {
          used_ticket_ = std::move(ticket);
          return r;
        }
        tickets->Put(server, o_.User, {});
      }
    }
    auto r = conn.Call(LoginCall());
    if (tickets && r.Ok() && r.Value.Kind() == TValueKind::Record) {
      if (const TValue* t = r.Value.AsRecord().Find("ticket");
          t && t->Kind() == TValueKind::String) {
        try {
          tickets->Put(server, o_.User, t->AsText());
        } catch (const std::exception& e) {
          err_ << "talvenor-cli: " << e.what() << "\n";
        }
      }
    }
    return r;
  }
  // "Login2" with what the "Login" showed.
  TFunction Login2Call() {
    if (!used_ticket_.empty())
      return TFunction("Login2", {{"user", o_.User}, {"ticket", TValue::String(used_ticket_)}});
    return TFunction("Login2", {{"user", o_.User}, {"pass", Password()}});
  }
  // Beside the pins (only a TLS server's: a plain one could be anybody).
  std::optional<TTicketFile> Tickets() const {
    if (o_.Plain || env_.PinFile.empty()) return std::nullopt;
    return TTicketFile(env_.PinFile.parent_path() / "tickets");
  }
  TFunction LogoutCall() const { return TFunction("Logout", {{"user", o_.User}}); }

  // Prints a failed result; true when the result was a value.
  bool Check(const net::TCallResult& r) {
    if (r.Ok()) return true;
    if (r.Kind == net::TCallResult::TKind::Aborted && !o_.Plain) {
      // The layer refuses a certificate with the fingerprints in its text: one for a server
      // never seen, two for one whose certificate changed.
      static const std::regex print_re("\\b[0-9a-f]{64}\\b");
      std::vector<std::string> prints;
      for (auto it = std::sregex_iterator(r.Error.begin(), r.Error.end(), print_re);
           it != std::sregex_iterator(); ++it)
        prints.push_back(it->str());
      if (prints.size() == 1) {
        err_ << "talvenor-cli: the server " << address_.Shown()
             << " is new to this computer; its certificate's SHA-256 fingerprint is " << prints[0]
             << ".\nIf the server printed the same fingerprint when it started, run the command "
                "again with --trust-new to pin it.\n";
        return false;
      }
      if (prints.size() == 2) {
        err_ << "talvenor-cli: " << r.Error
             << "\nIf the server's certificate was replaced on purpose, delete its line from "
             << env_.PinFile.string() << " and pin the new one with --trust-new.\n";
        return false;
      }
    }
    if (r.Kind == net::TCallResult::TKind::Aborted)
      err_ << "talvenor-cli: no answer from the server " << address_.Shown() << ": " << r.Error
           << '\n';
    else
      err_ << r.Error << '\n';
    return false;
  }

  // A server with a newer client program answers the login with the update alone and does
  // not count the session as the user's; calls that check the session then fail.
  void WarnUpdate(const net::TCallResult& login) {
    if (login.Value.Kind() != TValueKind::Record) return;
    const TValue* newer = login.Value.AsRecord().Find("newver");
    if (!newer) return;
    err_ << "talvenor-cli: the server offers client version " << newer->AsText() << " (this is "
         << ProductVersion() << "); it did not sign this session in as the user's\n";
  }

  bool SignOut(TConnection& conn) { return Check(conn.Call(LogoutCall())); }

  int CallCommand(const std::string& name, TRecord fields, bool sign_in) {
    auto options = ClientOptions();
    net::TIoThreads io(1);
    TConnection conn(io, options);
    if (sign_in) {
      auto login = SignInOn(conn);
      if (!Check(login)) return kExitFailed;
      WarnUpdate(login);
    }
    auto result = conn.Call(TFunction(name, std::move(fields)));
    int code = kExitOk;
    if (Check(result)) {
      out_ << ValueToJson(result.Value, 2) << '\n';
      out_.flush();
    } else {
      code = kExitFailed;
    }
    if (sign_in && !SignOut(conn)) code = kExitFailed;
    return code;
  }

  TOptions o_;
  std::ostream& out_;
  std::ostream& err_;
  const TCliEnvironment& env_;
  TServer address_;
  std::string used_ticket_;  // the ticket the last "Login" showed, if it showed one
};

// What the network threads hand to the poll loop.
struct TPollState {
  std::mutex Mu;
  std::condition_variable Cv;
  std::optional<net::TCallResult> Result;
  std::optional<net::TCallResult> PingFailure;
};

int TRunner::Poll() {
  if (!o_.HasUser) throw TUsageError("poll signs in: give --user");
  auto options = ClientOptions();
  net::TIoThreads io(1);
  // Calls on the first connection, the long poll alone on the second, as the client has it.
  TConnection calls(io, options);
  TConnection polls(io, options);

  auto login = SignInOn(calls);
  if (!Check(login)) return kExitFailed;
  WarnUpdate(login);
  if (!Check(polls.Call(Login2Call()))) {
    SignOut(calls);
    return kExitFailed;
  }

  const std::atomic<bool>* stop = env_.CatchStop ? env_.CatchStop() : nullptr;
  const auto deadline =
      o_.Seconds > 0 ? TClock::now() + std::chrono::seconds(o_.Seconds) : TClock::time_point::max();
  auto state = std::make_shared<TPollState>();
  TValue check = TValue(TDateTime());
  TClock::time_point sent{};
  auto next_ping = TClock::now() + kPingEvery;

  const auto send = [&] {
    sent = TClock::now();
    polls.Post(TFunction("GetData", {{"user", o_.User}, {"check", check}}),
               [state](const net::TCallResult& r) {
                 std::lock_guard lock(state->Mu);
                 state->Result = r;
                 state->Cv.notify_all();
               });
  };
  // Waits until `until`, a poll result or a failed ping; false once the time is up or a
  // stop was asked.
  const auto wait = [&](std::unique_lock<std::mutex>& lock, TClock::time_point until) {
    while (true) {
      if (stop && stop->load()) return false;
      const auto now = TClock::now();
      if (now >= deadline) return false;
      if (state->PingFailure) return true;
      if (now >= next_ping) {
        next_ping = now + kPingEvery;
        calls.Post(TFunction("Ping"), [state](const net::TCallResult& r) {
          if (r.Ok()) return;
          std::lock_guard l(state->Mu);
          state->PingFailure = r;
          state->Cv.notify_all();
        });
      }
      if (state->Result || now >= until) return true;
      state->Cv.wait_until(lock, std::min({until, deadline, next_ping, now + 100ms}));
    }
  };

  int code = kExitOk;
  send();
  std::unique_lock lock(state->Mu);
  while (wait(lock, TClock::time_point::max())) {
    if (state->PingFailure) {
      Check(*state->PingFailure);
      code = kExitFailed;
      break;
    }
    net::TCallResult r = std::move(*state->Result);
    state->Result.reset();
    if (!Check(r)) {
      code = kExitFailed;
      break;
    }
    try {
      if (!r.Value.IsNull()) {
        const TRecord& batch = r.Value.AsRecord();
        const TValue& data = batch.Get("data");
        if (!data.IsNull())
          for (const TValue& push : data.AsArray()) out_ << ValueToJson(push) << '\n';
        out_.flush();
        // Sending the batch's time stamp back with the next poll confirms the batch.
        if (const TValue* c = batch.Find("check")) check = *c;
      } else if (!wait(lock, sent + kMinPollGap)) {
        break;
      }
    } catch (const TValueError& e) {
      err_ << "talvenor-cli: the server " << address_.Shown()
           << " answered GetData with something else than a batch of pushes: " << e.what() << '\n';
      code = kExitFailed;
      break;
    }
    if (state->PingFailure) continue;
    send();
  }
  lock.unlock();

  // A batch that arrives after this is not confirmed, so the server hands it out again.
  polls.Close();
  if (!SignOut(calls)) code = kExitFailed;
  return code;
}

const char* const kFooter =
    R"(VALUE is JSON: 5 is an integer (beyond 32 bits a large integer), 1.5 a float,
"text" a text (quote it for the shell: user='"admin"'), true/false, null, [...] an
array, {...} a record. Special forms:
  {"$datetime":"YYYY-MM-DDTHH:MM:SS.mmm"}   a date-time
  {"$bytes":"BASE64"}                       a byte stream
  {"$changes":[{"insert":{...}},{"update":{"old":{...},"new":{...}}},{"delete":{...}}]}
                                            the change set of a data set (ChangeTable)
Results and pushes print as JSON in the same forms; a data set prints as
{"fields":[{"name","type","size","required"}...],"rows":[...]}.

The password may also come from TALVENOR_PASSWORD or be typed when asked;
import-ad's directory password from TALVENOR_LDAP_PASSWORD or typed when asked.
Certificate pins: $XDG_CONFIG_HOME/talvenor/pins (else ~/.config/talvenor/pins).
Exit codes: 0 done, 1 error result or no answer from the server, 2 wrong command line;
files: 3 the user's Talvenor Host is not online, 4 refused (not an administrator, or
not allowed there), 5 a transfer failed (no such file, or it did not arrive whole).)";

}  // namespace

std::filesystem::path DefaultPinFile(const char* xdg_config_home, const char* home) {
  std::filesystem::path base;
  if (xdg_config_home && *xdg_config_home && std::filesystem::path(xdg_config_home).is_absolute())
    base = xdg_config_home;
  else if (home && *home)
    base = std::filesystem::path(home) / ".config";
  else
    return {};
  return base / "talvenor" / "pins";
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const TCliEnvironment& env) {
  TOptions o;
  CLI::App app("Command-line client of a Talvenor server's \"/$MSG\" module.", "talvenor-cli");
  app.set_version_flag("--version", std::string("talvenor-cli ") + ProductVersion(),
                       "Print the version and exit");
  app.add_option("--server", o.Server, "The server (default 127.0.0.1:11064)")
      ->type_name("HOST[:PORT]");
  app.add_flag("--plain", o.Plain, "Plain HTTP instead of TLS");
  app.add_flag("--trust-new", o.TrustNew,
               "Pin the certificate of a new server (a changed one is always refused)");
  auto* user = app.add_option("--user", o.User,
                              "Sign in as LOGIN around call, poll, import-v8i, import-ad, launch-plan, audit")
                   ->type_name("LOGIN");
  app.add_option("--password", o.Password, "The password of --user")
      ->type_name("PASS")
      ->needs(user);
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(kFooter);

  auto* userlist = app.add_subcommand("userlist", "Call \"UserList\" and print its record");
  auto* call =
      app.add_subcommand("call", "Call FUNCTION with NAME=VALUE fields and print its result");
  call->add_option("FUNCTION", o.Function, "The function's name")->type_name("")->required();
  call->add_option("FIELDS", o.Fields, "The call's fields")->type_name("NAME=VALUE");
  auto* poll = app.add_subcommand("poll", "Print every push for --user as one JSON line");
  poll->add_option("--seconds", o.Seconds, "How long to poll; 0: until interrupted (default 60)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  TLauncherCommands launcher;
  AddLauncherCommands(app, launcher);
  TFilesCommands files;
  AddFilesCommands(app, files);
  TDirectoryCommands directory;
  AddDirectoryCommands(app, directory);
  TAuditCommand audit;
  AddAuditCommand(app, audit);

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? kExitOk : kExitUsage;
  }
  o.HasUser = user->count() > 0;
  o.HasPassword = app.get_option("--password")->count() > 0;

  try {
    TRunner runner(o, out, err, env);
    if (userlist->parsed()) return runner.UserList();
    if (call->parsed()) return runner.Call();
    if (files.Parsed()) return RunFilesCommand(files, runner.PortalLogin(), out, err, env);
    if (directory.Parsed())
      return RunDirectoryCommand(
          directory, runner.User(), [&](const auto& body) { return runner.SignedIn(body); }, out,
          err, env);
    if (audit.Parsed())
      return RunAuditCommand(
          audit, runner.User(), [&](const auto& body) { return runner.SignedIn(body); }, out, err);
    if (launcher.Parsed())
      return RunLauncherCommand(
          launcher, runner.User(), [&](const auto& body) { return runner.SignedIn(body); }, out,
          err, env);
    return runner.Poll();
  } catch (const TUsageError& e) {
    err << "talvenor-cli: " << e.what() << '\n';
    return kExitUsage;
  } catch (const TJsonError& e) {
    err << "talvenor-cli: " << e.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "talvenor-cli: " << e.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace talvenor::cli
