// Load generator for the real talvenor-server: N desktop clients signed in on two
// connections each, chatting between random pairs, at growing N. See README.md beside this
// file for the options and how to read the figures.
//
// Loopback only; every phase is bounded in time and the whole run by --max-minutes.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/client_fleet.h"
#include "bench/load/server_child.h"
#include "common/codec.h"
#include "common/program_version.h"
#include "net/pin_store.h"

using namespace talvenor;
using namespace talvenor::load;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

struct TArgs {
  std::vector<int> Clients{100, 1000};
  std::vector<double> Rates{100};
  int Seconds = 30;
  int ServerThreads = 0;
  int ClientThreads = 2;
  int RampConcurrency = 8;
  int RampPollDelay = 0;
  bool Precreate = false;
  bool AutoReg = true;
  bool Tls = true;
  std::string Prefix = "user";
  std::string Password = "Load-Pass-1";
  std::string Host;  // attach to a running server instead of starting one
  int Port = 0;
  pid_t ServerPid = -1;
  std::string Program = TALVENOR_SERVER_PROGRAM;
  size_t TextBytes = 60;
  int SettleMax = 300;
  int QuietMs = 2000;
  int Drain = 15;
  int MaxMinutes = 90;
  bool KeepHome = false;
  int Users = 0;      // users written into the store (--precreate), at least the largest N
  int EditUsers = 0;  // USERS edits by the administrator after the last N
  int Flood = 0;      // wrong-password sign-ins at the end
  double FloodRate = 100;
  std::string FloodLogin = "admin";
  std::string Postgres;  // "SERVER DATABASE USER": an empty PostgreSQL database as the store
};

constexpr const char* kUsage = R"(Usage: server_load [options]
  --clients 100,1000,5000,10000  the N to reach, one after the other (clients are kept)
  --rate 100[,1000]              chat messages per second in total, one window each per N
  --seconds 30                   length of each chat window
  --threads T                    the started server's [Server] Threads (0: its default)
  --client-threads 2             network threads of the load program
  --ramp-concurrency 8           sign-ins in flight at once
  --ramp-poll-delay 0            during ramp-ups, online clients poll again only this many ms
                                 after an answer (0: at once, as the client does)
  --precreate                    write the users into the store before the server starts
                                 (otherwise they register themselves at their first login)
  --no-autoreg                   the started server refuses unknown logins
  --prefix user --password P     users are <prefix>1..<prefix>N, all with password P
  --plain                        plain HTTP (the server's [Server] TLS=0)
  --server HOST --port P         use a running server on this machine instead
  --server-pid PID               its process, for the memory and descriptor figures
  --program PATH                 the talvenor-server program to start
  --text-bytes 60                length of each chat text
  --settle-max 300               longest wait for the sign-in pushes to calm down (s)
  --quiet-ms 2000                calm: no "online" push for this long
  --drain 15                     longest wait for a window's late messages (s)
  --max-minutes 90               the whole run ends by itself after this
  --keep-home                    leave the started server's home folder
  --users U                      with --precreate: write U users (at least the largest N)
  --edit-users K                 after the last N: K edits of one USERS row by "admin", each
                                 timed until every online client has the new table
  --flood T --flood-rate R       at the end: T sign-ins with a wrong password for one login
                                 at R per second, and the server's CPU meanwhile
  --flood-login admin            the login the flood aims at
  --postgres "SERVER DB USER"    the started server's store: that empty PostgreSQL database
)";

template <class T>
std::vector<T> ParseList(const std::string& s) {
  std::vector<T> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ',')) {
    if constexpr (std::is_same_v<T, int>)
      out.push_back(std::stoi(part));
    else
      out.push_back(std::stod(part));
  }
  return out;
}

bool Parse(int argc, char** argv, TArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(k + " needs a value");
      return argv[++i];
    };
    if (k == "--clients")
      a.Clients = ParseList<int>(next());
    else if (k == "--rate")
      a.Rates = ParseList<double>(next());
    else if (k == "--seconds")
      a.Seconds = std::stoi(next());
    else if (k == "--threads")
      a.ServerThreads = std::stoi(next());
    else if (k == "--client-threads")
      a.ClientThreads = std::stoi(next());
    else if (k == "--ramp-concurrency")
      a.RampConcurrency = std::stoi(next());
    else if (k == "--ramp-poll-delay")
      a.RampPollDelay = std::stoi(next());
    else if (k == "--precreate")
      a.Precreate = true;
    else if (k == "--no-autoreg")
      a.AutoReg = false;
    else if (k == "--prefix")
      a.Prefix = next();
    else if (k == "--password")
      a.Password = next();
    else if (k == "--plain")
      a.Tls = false;
    else if (k == "--server")
      a.Host = next();
    else if (k == "--port")
      a.Port = std::stoi(next());
    else if (k == "--server-pid")
      a.ServerPid = std::stoi(next());
    else if (k == "--program")
      a.Program = next();
    else if (k == "--text-bytes")
      a.TextBytes = static_cast<size_t>(std::stoul(next()));
    else if (k == "--settle-max")
      a.SettleMax = std::stoi(next());
    else if (k == "--quiet-ms")
      a.QuietMs = std::stoi(next());
    else if (k == "--drain")
      a.Drain = std::stoi(next());
    else if (k == "--max-minutes")
      a.MaxMinutes = std::stoi(next());
    else if (k == "--keep-home")
      a.KeepHome = true;
    else if (k == "--users")
      a.Users = std::stoi(next());
    else if (k == "--edit-users")
      a.EditUsers = std::stoi(next());
    else if (k == "--flood")
      a.Flood = std::stoi(next());
    else if (k == "--flood-rate")
      a.FloodRate = std::stod(next());
    else if (k == "--flood-login")
      a.FloodLogin = next();
    else if (k == "--postgres")
      a.Postgres = next();
    else
      return false;
  }
  if (a.Clients.empty() || a.Seconds <= 0 || a.ClientThreads <= 0 || a.RampConcurrency <= 0 ||
      a.FloodRate <= 0)
    return false;
  std::sort(a.Clients.begin(), a.Clients.end());
  std::erase_if(a.Rates, [](double r) { return r <= 0; });  // --rate 0: no chat windows
  return true;
}

// The load goes to this machine only.
bool Loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string Mb(long kb) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(kb) / 1024.0);
  return buf;
}

void PrintServer(const char* when, pid_t pid) {
  if (pid <= 0) return;
  const TProcFigures p = ReadProcFigures(pid);
  std::printf("  server %s: RSS %s (peak %s), %ld descriptors, %ld threads\n", when,
              Mb(p.RssKb).c_str(), Mb(p.HwmKb).c_str(), p.Fds, p.Threads);
}

// Waits until no "online" push has come for `quiet`: the sign-in fan-out has been delivered.
double Settle(TFleet& fleet, std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  const auto start = steady::now();
  int64_t last = fleet.Counters().OnlinePushes;
  auto calm_since = steady::now();
  while (steady::now() - start < limit) {
    std::this_thread::sleep_for(100ms);
    const int64_t now = fleet.Counters().OnlinePushes;
    if (now != last) {
      last = now;
      calm_since = steady::now();
    } else if (steady::now() - calm_since >= quiet) {
      break;
    }
  }
  return std::chrono::duration<double>(steady::now() - start).count();
}

// A client of "/$MSG" of our own, apart from the fleet: the administrator who edits, or the
// one who guesses passwords.
struct TSoloClient {
  TSoloClient(net::TIoThreads& io, const net::TClientOptions& o)
      : Conn(io.Executor(), net::InlineExecutor(), o), Module(Conn, "/$MSG") {}
  net::TCallResult Call(TFunction fn) {
    auto done = std::make_shared<std::promise<net::TCallResult>>();
    auto f = done->get_future();
    Module.Call(std::move(fn), [done](const net::TCallResult& r) { done->set_value(r); });
    if (f.wait_for(120s) != std::future_status::ready) {
      net::TCallResult r;
      r.Kind = net::TCallResult::TKind::Aborted;
      r.Error = "no answer within 120 s";
      return r;
    }
    return f.get();
  }
  net::THttpClient Conn;
  net::TClientModule Module;
};

net::TClientOptions SoloOptions(const std::string& host, uint16_t port, bool tls) {
  net::TClientOptions o;
  o.Host = host;
  o.Port = port;
  o.Tls = tls;
  o.Pins = std::make_shared<net::TMemoryPinStore>();
  o.ResponseTimeout = 120s;
  return o;
}

// The administrator changes the CAPTION of one user K times; each change is timed until every
// online client of the fleet has the new USERS table, with the bytes the server wrote to disk.
void EditUsers(TFleet& fleet, const TArgs& a, const std::string& host, uint16_t port, pid_t pid) {
  net::TIoThreads io(1);
  TSoloClient admin(io, SoloOptions(host, port, a.Tls));
  // Signed in for each edit and out after it: a long wait for the clients must not let the
  // session expire.
  auto sign_in = [&]() -> std::optional<TDataSet> {
    const net::TCallResult login =
        admin.Call(TFunction("Login", TRecord{{"user", "admin"},
                                              {"pass", a.Password},
                                              {"ver", TValue::String(ProductVersion())}}));
    if (!login.Ok()) {
      std::printf("  edit: admin sign-in failed: %s\n", login.Error.c_str());
      return std::nullopt;
    }
    return login.Value.AsRecord().Get("users").AsDataSet();
  };
  std::optional<TDataSet> users = sign_in();
  if (!users) return;
  std::printf("  edit: USERS has %zu rows, %zu bytes encoded\n", users->RowCount(),
              Encode(TValue(*users)).size());
  const size_t row = users->RowCount() / 2;
  for (int k = 1; k <= a.EditUsers; ++k) {
    if (k > 1 && !(users = sign_in())) return;
    users->TrackChanges = true;
    users->SetCell(row, "CAPTION", "edited " + std::to_string(k));
    fleet.WatchTable("USERS");
    const TProcFigures p0 = ReadProcFigures(pid);
    const auto t0 = steady::now();
    const net::TCallResult r = admin.Call(
        TFunction("ChangeTable",
                  TRecord{{"user", "admin"}, {"table", "USERS"}, {"data", users->ChangeSet()}}));
    const double call_s = std::chrono::duration<double>(steady::now() - t0).count();
    if (!r.Ok()) {
      std::printf("  edit %d: refused: %s\n", k, r.Error.c_str());
      return;
    }
    TTableFigures w = fleet.Watched();
    while (w.Received < w.Clients && steady::now() - t0 < 600s) {
      std::this_thread::sleep_for(20ms);
      w = fleet.Watched();
    }
    // The clients confirm with their next poll, which lets the server delete the batches.
    std::this_thread::sleep_for(2s);
    const TProcFigures p1 = ReadProcFigures(pid);
    const long long dirtied = p1.WriteBytes - p0.WriteBytes;
    const long long kept = dirtied - (p1.CancelledWriteBytes - p0.CancelledWriteBytes);
    const double push = static_cast<double>(std::max<size_t>(w.EncodedBytes, 1));
    std::printf(
        "  edit %d: ChangeTable %.2f s; %d of %d clients had the table after %.2f s; push %zu "
        "bytes; disk: %.2f MB dirtied, %.2f MB of it left to write (%.2f x the push); server "
        "CPU %.1f s; load average %.2f\n",
        k, call_s, w.Received, w.Clients, w.LastSeconds, w.EncodedBytes,
        static_cast<double>(dirtied) / 1e6, static_cast<double>(kept) / 1e6,
        static_cast<double>(kept) / push, p1.CpuSeconds - p0.CpuSeconds, LoadAverage());
    admin.Call(TFunction("Logout", TRecord{{"user", "admin"}}));
    std::this_thread::sleep_for(2s);
  }
}

// T wrong-password sign-ins for one login at R per second over 8 connections; the server's
// CPU over the flood, beside its CPU over as long a quiet time just before.
void Flood(const TArgs& a, const std::string& host, uint16_t port, pid_t pid) {
  net::TIoThreads io(1);
  std::vector<std::unique_ptr<TSoloClient>> conns;
  for (int i = 0; i < 8; ++i)
    conns.push_back(std::make_unique<TSoloClient>(io, SoloOptions(host, port, a.Tls)));
  const double seconds = a.Flood / a.FloodRate;
  const TProcFigures q0 = ReadProcFigures(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 10.0)));
  const TProcFigures q1 = ReadProcFigures(pid);
  const double quiet = (q1.CpuSeconds - q0.CpuSeconds) / std::min(seconds, 10.0) * 100;

  std::mutex mu;
  std::map<std::string, int> answers;
  std::atomic<int> pending{0};
  const double load0 = LoadAverage();
  const TProcFigures f0 = ReadProcFigures(pid);
  const auto t0 = steady::now();
  for (int i = 0; i < a.Flood; ++i) {
    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<steady::duration>(
                                           std::chrono::duration<double>(i / a.FloodRate)));
    ++pending;
    conns[static_cast<size_t>(i % 8)]->Module.Call(
        TFunction("Login", TRecord{{"user", a.FloodLogin},
                                   {"pass", "wrong-" + std::to_string(i)},
                                   {"ver", TValue::String(ProductVersion())}}),
        [&](const net::TCallResult& r) {
          std::lock_guard lock(mu);
          ++answers[r.Ok() ? std::string("(signed in!)") : r.Error];
          --pending;
        });
  }
  while (pending > 0 && steady::now() - t0 < std::chrono::duration<double>(seconds + 120))
    std::this_thread::sleep_for(10ms);
  const double took = std::chrono::duration<double>(steady::now() - t0).count();
  const TProcFigures f1 = ReadProcFigures(pid);
  std::printf(
      "  flood: %d wrong passwords for \"%s\" at %.0f/s took %.1f s; server CPU %.1f%% of one "
      "core (%.2f s; quiet before: %.1f%%); load average %.2f -> %.2f\n",
      a.Flood, a.FloodLogin.c_str(), a.FloodRate, took,
      (f1.CpuSeconds - f0.CpuSeconds) / took * 100, f1.CpuSeconds - f0.CpuSeconds, quiet, load0,
      LoadAverage());
  std::lock_guard lock(mu);
  for (const auto& [text, n] : answers) std::printf("    %5d x %s\n", n, text.c_str());
  conns.clear();
}

// Ends the run from another thread when it overstays --max-minutes.
TServerChild* g_server = nullptr;

void Watchdog(int minutes) {
  std::thread([minutes] {
    std::this_thread::sleep_for(std::chrono::minutes(minutes));
    std::fprintf(stderr, "server_load: --max-minutes %d reached, ending the run\n", minutes);
    if (g_server && g_server->Pid() > 0) kill(g_server->Pid(), SIGKILL);
    std::fflush(stdout);
    _exit(3);
  }).detach();
}

int Run(const TArgs& a) {
  const int max_n = a.Clients.back();
  // Two connections per client here, and as many sockets in a server started by us (it
  // inherits the limit), plus queue files, the store and some slack.
  const long limit = RaiseFileLimit(2L * max_n + 1024);
  std::printf("machine: %u cores, load average %.2f; descriptor limit %ld\n",
              std::thread::hardware_concurrency(), LoadAverage(), limit);
  if (limit < 2L * max_n + 64)
    std::printf("warning: %d clients need about %ld descriptors\n", max_n, 2L * max_n + 64);

  TServerChild server;
  std::string host = a.Host;
  uint16_t port = static_cast<uint16_t>(a.Port);
  pid_t pid = a.ServerPid;
  if (host.empty()) {
    TServerChildOptions so;
    so.Program = a.Program;
    so.Threads = a.ServerThreads;
    so.Tls = a.Tls;
    so.AutoReg = a.AutoReg;
    so.Precreate = a.Precreate ? std::max(max_n, a.Users) : 0;
    so.Prefix = a.Prefix;
    so.Password = a.Password;
    so.KeepHome = a.KeepHome;
    if (!a.Postgres.empty()) {
      std::istringstream in(a.Postgres);
      store::TDBSettings pg;
      pg.Type = dbtPostgreSQL;
      in >> pg.Server >> pg.Database >> pg.UserName;
      so.Store = pg;
    }
    const auto t0 = steady::now();
    g_server = &server;
    server.Start(so);
    host = "127.0.0.1";
    port = server.Port();
    pid = server.Pid();
    std::printf(
        "server: started on port %u (%s, Threads=%d%s, %s users) in %.1f s; home %s\n", port,
        a.Tls ? "TLS" : "plain", a.ServerThreads, a.ServerThreads == 0 ? " = default" : "",
        a.Precreate ? "pre-created" : (a.AutoReg ? "self-registering" : "existing"),
        std::chrono::duration<double>(steady::now() - t0).count(), server.Home().string().c_str());
  } else {
    if (!Loopback(host)) {
      std::fprintf(stderr, "server_load: only a server on this machine (loopback) may be loaded\n");
      return 2;
    }
    std::printf("server: attached to %s:%u (%s)\n", host.c_str(), port, a.Tls ? "TLS" : "plain");
  }
  PrintServer("at start", pid);

  TFleetOptions fo;
  fo.Host = host;
  fo.Port = port;
  fo.Tls = a.Tls;
  fo.IoThreads = a.ClientThreads;
  fo.MaxClients = max_n;
  fo.Prefix = a.Prefix;
  fo.Password = a.Password;
  fo.Version = ProductVersion();
  fo.TextBytes = a.TextBytes;
  TFleet fleet(fo);

  const auto run_end = steady::now() + std::chrono::minutes(a.MaxMinutes);
  int reached = 0;
  for (const int n : a.Clients) {
    std::printf("\n== N = %d ==\n", n);
    const TProcFigures cpu0 = ReadProcFigures(pid);
    fleet.SetPollDelay(std::chrono::milliseconds(a.RampPollDelay));
    const TRampFigures ramp = fleet.Grow(n, a.RampConcurrency, run_end);
    fleet.SetPollDelay(0ms);
    const TProcFigures cpu1 = ReadProcFigures(pid);
    std::printf(
        "  ramp-up: %d -> %d online in %.1f s (%.1f sign-ins/s: Login, Login2 and the first "
        "GetData answered; %d at once, polls %s), %d failed%s%s\n",
        reached, ramp.Online, ramp.Seconds,
        ramp.Seconds > 0 ? (ramp.Online - reached) / ramp.Seconds : 0.0, a.RampConcurrency,
        a.RampPollDelay ? ("delayed " + std::to_string(a.RampPollDelay) + " ms").c_str()
                        : "at once",
        ramp.Failed, ramp.Failed ? ": " : "", ramp.FirstError.c_str());
    std::printf(
        "  sign-in calls: Login p50 %.0f ms p99 %.0f ms; Login2 p50 %.0f ms p99 %.0f ms; "
        "server CPU %.0f s\n",
        ramp.Login.PercentileMs(0.5), ramp.Login.PercentileMs(0.99), ramp.Login2.PercentileMs(0.5),
        ramp.Login2.PercentileMs(0.99), cpu1.CpuSeconds - cpu0.CpuSeconds);
    const double settle =
        Settle(fleet, std::chrono::milliseconds(a.QuietMs), std::chrono::seconds(a.SettleMax));
    const TFleetCounters after_ramp = fleet.Counters();
    std::printf(
        "  settle: %.1f s until no \"online\" push for %d ms; %lld online pushes "
        "received so far\n",
        settle, a.QuietMs, static_cast<long long>(after_ramp.OnlinePushes));
    PrintServer("after ramp-up", pid);
    reached = ramp.Online;
    if (ramp.Online < 2) break;

    for (const double rate : a.Rates) {
      const TProcFigures s0 = ReadProcFigures(pid);
      const TProcFigures c0 = ReadProcFigures(getpid());
      const TFleetCounters k0 = fleet.Counters();
      const double load0 = LoadAverage();
      fleet.StartWindow(rate, static_cast<int64_t>(rate * a.Seconds * 1.2));
      std::this_thread::sleep_for(std::chrono::seconds(a.Seconds));
      const TProcFigures s1 = ReadProcFigures(pid);
      const TProcFigures c1 = ReadProcFigures(getpid());
      const TWindowFigures w = fleet.StopWindow(std::chrono::seconds(a.Drain));
      const TFleetCounters k1 = fleet.Counters();
      const double secs = std::max(w.Seconds, 1e-3);
      std::printf(
          "  chat %.0f/s for %.1f s: sent %lld, delivered %lld (%.1f/s), lost %lld, "
          "duplicates %lld, send errors %lld%s%s\n",
          rate, w.Seconds, static_cast<long long>(w.Sent), static_cast<long long>(w.Delivered),
          w.Delivered / secs, static_cast<long long>(w.Sent - w.Delivered - w.SendFailed),
          static_cast<long long>(w.Duplicates), static_cast<long long>(w.SendFailed),
          w.SendFailed ? ": " : "", w.FirstSendError.c_str());
      std::printf("    SendText -> push 2: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                  w.Latency.PercentileMs(0.5), w.Latency.PercentileMs(0.99), w.Latency.MaxMs());
      std::printf("    SendText call:      p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                  w.SendCall.PercentileMs(0.5), w.SendCall.PercentileMs(0.99), w.SendCall.MaxMs());
      std::printf(
          "    CPU: server %.0f%%, load program %.0f%% (of one core); load average "
          "%.2f -> %.2f; polls %lld with pushes, %lld empty, %lld failed; pings %lld\n",
          (s1.CpuSeconds - s0.CpuSeconds) / a.Seconds * 100,
          (c1.CpuSeconds - c0.CpuSeconds) / a.Seconds * 100, load0, LoadAverage(),
          static_cast<long long>(k1.Polls - k0.Polls),
          static_cast<long long>(k1.EmptyPolls - k0.EmptyPolls),
          static_cast<long long>(k1.PollErrors - k0.PollErrors),
          static_cast<long long>(k1.Pings - k0.Pings));
      PrintServer("after the window", pid);
    }
    const TFleetCounters k = fleet.Counters();
    if (k.PollErrors || k.PingErrors || k.LoggedOut)
      std::printf("  errors so far: polls %lld (first: %s), pings %lld, logged out %lld\n",
                  static_cast<long long>(k.PollErrors), k.FirstPollError.c_str(),
                  static_cast<long long>(k.PingErrors), static_cast<long long>(k.LoggedOut));
    if (steady::now() >= run_end) break;
  }
  if (a.EditUsers > 0) {
    std::printf("\n== USERS edits with %d online ==\n", fleet.Online());
    EditUsers(fleet, a, host, port, pid);
    PrintServer("after the edits", pid);
  }
  if (a.Flood > 0) {
    std::printf("\n== password flood with %d online ==\n", fleet.Online());
    Flood(a, host, port, pid);
  }
  PrintServer("before the stop", pid);
  std::fflush(stdout);
  // Thousands of clients need not be taken down one by one: the server goes, then we do.
  if (server.Pid() > 0) std::printf("\nserver stopped: %s\n", server.Stop().c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while a long run goes on
  TArgs a;
  try {
    if (!Parse(argc, argv, a)) {
      std::fputs(kUsage, stderr);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_load: %s\n%s", e.what(), kUsage);
    return 2;
  }
  Watchdog(a.MaxMinutes + 5);
  int rc = 0;
  try {
    rc = Run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "server_load: %s\n", e.what());
    rc = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(rc);
}
