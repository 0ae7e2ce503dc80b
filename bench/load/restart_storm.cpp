// Monday morning: N desktop clients signed in, the server restarted, and all of them back.
// Starts the real server with N users, signs them in once (Login, Login2 and the first
// GetData, with passwords), restarts the server on the same port and home, and signs every
// client in again the same way, on the resumption ticket it was given (or on its password
// with --passwords, or when the server runs with TicketDays=0). Reports the time until all
// are back, the sign-ins per second, and the server's CPU per sign-in for the first and the
// last thousand of the storm. Loopback only; every phase is bounded in time.
//
// With --chat-rate R, a further restart brings --chat-clients clients (not part of the storm)
// back first, and they chat at R texts a second in total while the storm runs again: the
// time from "SendText" to the recipient's poll shows what the storm does to everyone already
// back. With --also-passwords, a last restart runs the storm on passwords only.
//
//   restart_storm --clients 2000 [--concurrency 16] [--passwords] [--tickets-off]
//                 [--full-handshakes] [--chat-rate 1000 [--chat-clients 200]]
//                 [--also-passwords] [--max-minutes M]

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/load/client_fleet.h"
#include "bench/load/server_child.h"
#include "common/value.h"
#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"
#include "net/tls_sessions.h"

namespace talvenor::load {
namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kPassword = "Storm-Pass-1";

struct TArgs {
  int Clients = 1000;
  int Concurrency = 16;
  bool Passwords = false;   // the storm signs in with passwords although tickets were given
  bool TicketsOff = false;  // the server runs with TicketDays=0
  bool FullHandshakes = false;  // clients keep no TLS sessions
  double ChatRate = 0;          // texts a second during a further storm; 0: no such round
  int ChatClients = 200;
  bool AlsoPasswords = false;   // a last storm on passwords only
  int MaxMinutes = 60;
};

// One client: its two connections for one round of sign-in, its ticket, and the TLS
// sessions its connections share (as the desktop client's do).
struct TClient {
  std::string Login, Ticket;
  std::shared_ptr<net::TTlsSessions> Sessions = std::make_shared<net::TTlsSessions>();
  std::unique_ptr<net::THttpClient> CallsConn, PollConn;
  std::unique_ptr<net::TClientModule> Calls, Poll;
};

class TStorm {
 public:
  TStorm(uint16_t port, int clients, bool reuse_tls)
      : io_(2), pins_(std::make_shared<net::TMemoryPinStore>()), reuse_tls_(reuse_tls) {
    o_.Host = "127.0.0.1";
    o_.Port = port;
    o_.Tls = true;
    o_.Pins = pins_;
    o_.FirstContact = net::TFirstContact::Trust;
    o_.ResponseTimeout = 120s;
    clients_.resize(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) clients_[static_cast<size_t>(i)].Login = "user" + std::to_string(i + 1);
  }
  ~TStorm() {
    for (TClient& c : clients_) Drop(c);
    io_.Stop();
  }

  // Signs every client in (Login, Login2, first GetData), at most `concurrency` at once;
  // `on_done(n)` after the n-th has finished. Returns the failures; the first one's text in
  // `first_error`.
  int Round(bool use_ticket, int concurrency, steady::time_point deadline,
            const std::function<void(int)>& on_done, std::string& first_error) {
    std::mutex mu;
    std::condition_variable cv;
    int inflight = 0, done = 0, failed = 0;
    const auto finish = [&](bool ok, const std::string& error) {
      std::lock_guard lock(mu);
      if (!ok && failed++ == 0) first_error = error;
      --inflight;
      ++done;
      on_done(done);
      cv.notify_all();
    };
    for (TClient& c : clients_) {
      {
        std::unique_lock lock(mu);
        if (!cv.wait_until(lock, deadline, [&] { return inflight < concurrency; })) break;
        ++inflight;
      }
      SignIn(c, use_ticket && !c.Ticket.empty(), finish);
    }
    std::unique_lock lock(mu);
    cv.wait_until(lock, deadline, [&] { return inflight == 0; });
    return failed;
  }

 private:
  using TFinish = std::function<void(bool, const std::string&)>;

  void Drop(TClient& c) {
    c.Calls.reset();
    c.Poll.reset();
    c.CallsConn.reset();
    c.PollConn.reset();
  }

  void SignIn(TClient& c, bool with_ticket, const TFinish& finish) {
    // Fresh connections, as after a restart; the old ones are gone with the server anyway.
    Drop(c);
    net::TClientOptions o = o_;
    if (reuse_tls_) o.Sessions = c.Sessions;
    c.CallsConn = std::make_unique<net::THttpClient>(io_.Executor(), net::InlineExecutor(), o);
    c.PollConn = std::make_unique<net::THttpClient>(io_.Executor(), net::InlineExecutor(), o);
    c.Calls = std::make_unique<net::TClientModule>(*c.CallsConn, "/$MSG");
    c.Poll = std::make_unique<net::TClientModule>(*c.PollConn, "/$MSG");
    auto credential = [&c, with_ticket](TRecord r) {
      if (with_ticket)
        r.Set("ticket", TValue::String(c.Ticket));
      else
        r.Set("pass", kPassword);
      return r;
    };
    c.Calls->Call(
        TFunction("Login", credential({{"user", c.Login}, {"ver", TValue::String("1.0.0.1")}})),
        [this, &c, finish, credential](const net::TCallResult& r) {
          if (!r.Ok()) return finish(false, "Login: " + r.Error);
          if (const TValue* t = r.Value.AsRecord().Find("ticket");
              t && t->Kind() == TValueKind::String)
            c.Ticket = t->AsText();
          c.Poll->Call(TFunction("Login2", credential({{"user", c.Login}})),
                       [this, &c, finish](const net::TCallResult& r2) {
                         if (!r2.Ok()) return finish(false, "Login2: " + r2.Error);
                         c.Poll->Call(TFunction("GetData", {{"user", c.Login},
                                                            {"check", TValue(TDateTime())}}),
                                      [finish](const net::TCallResult& r3) {
                                        finish(r3.Ok(), "GetData: " + r3.Error);
                                      });
                       });
        });
  }

  net::TIoThreads io_;
  std::shared_ptr<net::TPinStore> pins_;
  net::TClientOptions o_;
  const bool reuse_tls_;
  std::vector<TClient> clients_;

 public:
  // Handshakes of all clients that resumed a TLS session, and full ones.
  std::pair<uint64_t, uint64_t> Handshakes() const {
    uint64_t resumed = 0, full = 0;
    for (const TClient& c : clients_) {
      resumed += c.Sessions->Resumed();
      full += c.Sessions->Full();
    }
    return {resumed, full};
  }
};

bool Parse(int argc, char** argv, TArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (k == "--clients") {
      const char* v = value();
      if (!v) return false;
      a.Clients = std::atoi(v);
    } else if (k == "--concurrency") {
      const char* v = value();
      if (!v) return false;
      a.Concurrency = std::atoi(v);
    } else if (k == "--passwords") {
      a.Passwords = true;
    } else if (k == "--tickets-off") {
      a.TicketsOff = true;
    } else if (k == "--full-handshakes") {
      a.FullHandshakes = true;
    } else if (k == "--chat-rate") {
      const char* v = value();
      if (!v) return false;
      a.ChatRate = std::atof(v);
    } else if (k == "--chat-clients") {
      const char* v = value();
      if (!v) return false;
      a.ChatClients = std::atoi(v);
    } else if (k == "--also-passwords") {
      a.AlsoPasswords = true;
    } else if (k == "--max-minutes") {
      const char* v = value();
      if (!v) return false;
      a.MaxMinutes = std::atoi(v);
    } else {
      return false;
    }
  }
  return a.Clients > 0 && a.Concurrency > 0 && a.ChatRate >= 0 && a.ChatClients >= 2;
}

// Restarts the server and signs every storm client in again; prints the figures.
int StormRound(const char* label, TServerChild& server, TStorm& storm, const TArgs& a,
               bool use_ticket, steady::time_point end,
               const std::function<void()>& before = {}) {
  server.Restart();
  if (before) before();
  const pid_t pid = server.Pid();
  // CPU of the server when the storm's 1,000th and (N-1,000)th sign-ins are done.
  const int block = std::min(1000, a.Clients);
  std::vector<double> cpu_at(3, 0);
  const double cpu_start = ReadProcFigures(pid).CpuSeconds;
  const auto [resumed0, full0] = storm.Handshakes();
  std::string error;
  const auto t0 = steady::now();
  const int failed = storm.Round(use_ticket, a.Concurrency, end,
                                 [&](int n) {
                                   if (n == block) cpu_at[0] = ReadProcFigures(pid).CpuSeconds;
                                   if (n == a.Clients - block)
                                     cpu_at[1] = ReadProcFigures(pid).CpuSeconds;
                                   if (n == a.Clients) cpu_at[2] = ReadProcFigures(pid).CpuSeconds;
                                 },
                                 error);
  const double seconds = std::chrono::duration<double>(steady::now() - t0).count();
  const auto [resumed, full] = storm.Handshakes();
  std::printf("%s: after the restart, all back in %.1f s (%.0f sign-ins/s), %d failed%s%s\n",
              label, seconds, a.Clients / seconds, failed, failed ? ": " : "", error.c_str());
  std::printf("%s: TLS handshakes %llu resumed, %llu full\n", label,
              static_cast<unsigned long long>(resumed - resumed0),
              static_cast<unsigned long long>(full - full0));
  std::printf("%s: server CPU per sign-in: first %d %.2f ms, last %d %.2f ms, all %.2f ms\n",
              label, block, 1000 * (cpu_at[0] - cpu_start) / block, block,
              1000 * (cpu_at[2] - cpu_at[1]) / block,
              1000 * (cpu_at[2] - cpu_start) / a.Clients);
  return failed;
}

int Run(const TArgs& a) {
  const int chat_clients = a.ChatRate > 0 ? a.ChatClients : 0;
  RaiseFileLimit(4L * (a.Clients + chat_clients) + 1024);
  const auto end = steady::now() + std::chrono::minutes(a.MaxMinutes);
  TServerChild server;
  TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Precreate = a.Clients + chat_clients;
  so.Password = kPassword;
  so.AutoReg = false;
  so.TicketDays = a.TicketsOff ? 0 : 14;
  server.Start(so);
  std::printf("server pid %d on port %u; %d clients, %d sign-ins at once, tickets %s\n",
              static_cast<int>(server.Pid()), unsigned(server.Port()), a.Clients, a.Concurrency,
              a.TicketsOff ? "off" : a.Passwords ? "given but not used" : "used");
  TStorm storm(server.Port(), a.Clients, !a.FullHandshakes);

  std::string error;
  auto t0 = steady::now();
  int failed = storm.Round(false, a.Concurrency, end, [](int) {}, error);
  std::printf("first sign-in (passwords): %.1f s, %d failed%s%s\n",
              std::chrono::duration<double>(steady::now() - t0).count(), failed,
              failed ? ": " : "", error.c_str());

  failed += StormRound("storm", server, storm, a, !a.Passwords, end);

  if (chat_clients > 0) {
    TFleetOptions fo;
    fo.Port = server.Port();
    fo.MaxClients = chat_clients;
    fo.FirstNumber = a.Clients + 1;
    fo.Password = kPassword;
    fo.Version = "1.0.0.1";
    std::unique_ptr<TFleet> fleet;
    failed += StormRound("storm with chat", server, storm, a, !a.Passwords, end, [&] {
      fleet = std::make_unique<TFleet>(fo);
      const TRampFigures ramp = fleet->Grow(chat_clients, 8, end);
      std::printf("chat: %d clients back first (%d failed%s%s); %.0f texts/s during the storm\n",
                  ramp.Online, ramp.Failed, ramp.Failed ? ": " : "", ramp.FirstError.c_str(),
                  a.ChatRate);
      fleet->StartWindow(a.ChatRate, static_cast<int64_t>(a.ChatRate * 60 * a.MaxMinutes));
    });
    const TWindowFigures w = fleet->StopWindow(std::chrono::seconds(5));
    std::printf("chat: %lld sent in %.1f s, %lld delivered, %lld failed%s%s\n",
                static_cast<long long>(w.Sent), w.Seconds, static_cast<long long>(w.Delivered),
                static_cast<long long>(w.SendFailed), w.SendFailed ? ": " : "",
                w.FirstSendError.c_str());
    std::printf("chat: delivery p50 %.1f ms, p99 %.1f ms, max %.1f ms; SendText p99 %.1f ms\n",
                w.Latency.PercentileMs(0.5), w.Latency.PercentileMs(0.99), w.Latency.MaxMs(),
                w.SendCall.PercentileMs(0.99));
  }

  if (a.AlsoPasswords) failed += StormRound("storm on passwords", server, storm, a, false, end);
  std::printf("server stopped: %s\n", server.Stop().c_str());
  return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace talvenor::load

int main(int argc, char** argv) {
  // A line at a time: a run cut short by its time limit still leaves what it measured.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  talvenor::load::TArgs a;
  if (!talvenor::load::Parse(argc, argv, a)) {
    std::fprintf(stderr,
                 "usage: restart_storm --clients N [--concurrency K] [--passwords] "
                 "[--tickets-off] [--full-handshakes] [--chat-rate R [--chat-clients K]] "
                 "[--also-passwords] [--max-minutes M]\n");
    return 2;
  }
  try {
    return talvenor::load::Run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "restart_storm: %s\n", e.what());
    return 1;
  }
}
