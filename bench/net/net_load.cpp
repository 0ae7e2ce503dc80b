// Load generator for the remote-call layer. The server runs in a child process of this
// program, so its memory and descriptors are measured alone; the clients run here.
//
//   net_load calls [--plain] [--connections N] [--seconds S] [--workers W]
//       calls per second of an empty function over keep-alive connections
//   net_load park [--plain] [--counts 1000,5000,10000]
//       memory and descriptors of the server with that many parked calls
//   net_load latency [--plain] [--parked N] [--samples K]
//       time from Wake() on the server to the woken call's answer at the client
//
// Bounded in count and time, loopback only.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/client_module.h"
#include "net/http_client.h"
#include "net/http_server.h"
#include "net/io_threads.h"
#include "net/server_module.h"

using namespace talvenor;
using namespace talvenor::net;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
      .count();
}

void RaiseFdLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

long RssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// CPU seconds (user + system) a process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long FdCount() {
  long n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct TArgs {
  std::string mode;
  bool tls = true;
  int connections = 32;
  int seconds = 5;
  int workers = 2;
  int parked = 1000;
  int samples = 2000;
  std::vector<int> counts{1000, 5000, 10000};
};

TArgs Parse(int argc, char** argv) {
  TArgs a;
  if (argc > 1) a.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string k = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (k == "--plain")
      a.tls = false;
    else if (k == "--connections")
      a.connections = std::stoi(next());
    else if (k == "--seconds")
      a.seconds = std::stoi(next());
    else if (k == "--workers")
      a.workers = std::stoi(next());
    else if (k == "--parked")
      a.parked = std::stoi(next());
    else if (k == "--samples")
      a.samples = std::stoi(next());
    else if (k == "--counts") {
      a.counts.clear();
      std::stringstream ss(next());
      std::string part;
      while (std::getline(ss, part, ',')) a.counts.push_back(std::stoi(part));
    }
  }
  return a;
}

// --- the server child -------------------------------------------------------------------

int Serve(const TArgs& a) {
  RaiseFdLimit();
  auto module = std::make_shared<TServerModule>("/$MSG");
  std::mutex mu;
  std::deque<std::pair<TDelayedCallRef, int64_t>> waiting;  // handle, slot id
  std::map<int64_t, int64_t> woken_at;                      // slot id -> ns
  std::atomic<int64_t> next_slot{1};

  module->Register("Empty", [](TCallContext&) { return TValue(); });
  module->Register("Wait", [&](TCallContext& c) -> TValue {
    if (!c.IsRerun()) {
      const int64_t slot = next_slot++;
      c.Call().Set("slot", slot);
      auto h = c.Park(std::chrono::milliseconds(c.Call().Get("ms").AsInteger()));
      std::lock_guard lock(mu);
      waiting.emplace_back(h, slot);
      return TValue();
    }
    std::lock_guard lock(mu);
    const int64_t slot = c.Call().Get("slot").AsLargeInt();
    auto it = woken_at.find(slot);
    const int64_t t = it == woken_at.end() ? 0 : it->second;
    if (it != woken_at.end()) woken_at.erase(it);
    return TValue(t);
  });
  module->Register("WakeOne", [&](TCallContext&) -> TValue {
    TDelayedCallRef h;
    {
      std::lock_guard lock(mu);
      if (waiting.empty()) return TValue(false);
      auto [handle, slot] = waiting.front();
      waiting.pop_front();
      h = handle;
      woken_at[slot] = NowNs();
    }
    h->Wake();
    return TValue(true);
  });
  THttpServer* server_ptr = nullptr;
  module->Register("Stats", [&](TCallContext&) {
    return TValue(TRecord{{"parked", static_cast<int64_t>(module->ParkedCount())},
                          {"sessions", static_cast<int64_t>(module->SessionCount())},
                          {"connections", static_cast<int64_t>(server_ptr->Connections())},
                          {"rss_kb", static_cast<int64_t>(RssKb())},
                          {"fds", static_cast<int64_t>(FdCount())}});
  });

  TIoThreads events(1);
  TServerOptions o;
  o.Address = "127.0.0.1";
  o.Port = 0;
  o.WorkerThreads = a.workers;
  o.Tls.Enabled = a.tls;
  o.Tls.Folder =
      std::filesystem::temp_directory_path() / ("talvenor-net-load-" + std::to_string(getpid()));
  o.MaxConnections = 50000;
  THttpServer server(o, StrandExecutor(events.Executor()));
  server_ptr = &server;
  server.Handle(module->Path(), module);
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "cannot start: " << error << "\n";
    return 1;
  }
  std::cout << server.Port() << std::endl;
  // Runs until the parent closes our standard input.
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  server.Stop();
  std::filesystem::remove_all(o.Tls.Folder);
  return 0;
}

// --- the parent -------------------------------------------------------------------------

struct TChild {
  pid_t pid = -1;
  int to_child = -1;
  uint16_t port = 0;
};

TChild SpawnServer(const char* self, const TArgs& a) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe");
  TChild c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    close(in_pipe[1]);
    close(out_pipe[0]);
    std::string workers = std::to_string(a.workers);
    std::vector<const char*> argv{self, "serve", "--workers", workers.c_str()};
    if (!a.tls) argv.push_back("--plain");
    argv.push_back(nullptr);
    execv(self, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  c.to_child = in_pipe[1];
  std::string line;
  char ch;
  while (read(out_pipe[0], &ch, 1) == 1 && ch != '\n') line += ch;
  close(out_pipe[0]);
  c.port = static_cast<uint16_t>(std::stoi(line));
  return c;
}

void StopServer(TChild& c) {
  close(c.to_child);
  int status = 0;
  waitpid(c.pid, &status, 0);
}

struct TClientSide {
  TIoThreads io;
  std::shared_ptr<TMemoryPinStore> pins = std::make_shared<TMemoryPinStore>();
  std::vector<std::unique_ptr<THttpClient>> clients;
  std::vector<std::unique_ptr<TClientModule>> modules;
  explicit TClientSide(int threads) : io(threads) {}

  TClientModule& Add(const TArgs& a, uint16_t port) {
    TClientOptions o;
    o.Host = "127.0.0.1";
    o.Port = port;
    o.Tls = a.tls;
    o.Pins = pins;
    o.ResponseTimeout = 600s;
    clients.push_back(std::make_unique<THttpClient>(io.Executor(), InlineExecutor(), o));
    modules.push_back(std::make_unique<TClientModule>(*clients.back(), "/$MSG"));
    return *modules.back();
  }
  ~TClientSide() {
    modules.clear();
    clients.clear();
    io.Stop();
  }
};

TCallResult CallSync(TClientModule& m, TFunction fn) {
  auto p = std::make_shared<std::promise<TCallResult>>();
  auto f = p->get_future();
  m.Call(std::move(fn), [p](const TCallResult& r) { p->set_value(r); });
  if (f.wait_for(120s) != std::future_status::ready) throw std::runtime_error("no answer");
  return f.get();
}

TRecord Stats(TClientModule& m) {
  return CallSync(m, TFunction("Stats")).Value.AsRecord();
}

int Calls(const char* self, const TArgs& a) {
  auto child = SpawnServer(self, a);
  {
    TClientSide side(2);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0}, failed{0};
    std::vector<std::function<void()>> loops(a.connections);
    for (int i = 0; i < a.connections; ++i) {
      TClientModule& m = side.Add(a, child.port);
      loops[i] = [&, &m = m, i] {
        m.Call(TFunction("Empty"), [&, i](const TCallResult& r) {
          if (!r.Ok() && failed++ == 0)
            std::fprintf(stderr, "first failure: %s\n", r.Error.c_str());
          if (r.Ok()) ++done;
          if (!stop) loops[i]();
        });
      };
    }
    for (auto& l : loops) l();
    std::this_thread::sleep_for(1s);  // connect and warm up
    const int64_t start_count = done.load();
    const auto start = steady::now();
    const double server_cpu0 = CpuSeconds(child.pid), client_cpu0 = CpuSeconds(getpid());
    std::this_thread::sleep_for(std::chrono::seconds(a.seconds));
    const int64_t n = done.load() - start_count;
    const double secs = std::chrono::duration<double>(steady::now() - start).count();
    const double server_cpu = CpuSeconds(child.pid) - server_cpu0;
    const double client_cpu = CpuSeconds(getpid()) - client_cpu0;
    stop = true;
    std::this_thread::sleep_for(500ms);
    std::printf(
        "calls/s %s, %d connections, %d workers: %.0f (failed %lld); CPU per call: server %.1f "
        "us, client %.1f us\n",
        a.tls ? "TLS" : "plain", a.connections, a.workers, n / secs,
        static_cast<long long>(failed.load()), server_cpu / n * 1e6, client_cpu / n * 1e6);
  }
  StopServer(child);
  return 0;
}

int Park(const char* self, const TArgs& a) {
  RaiseFdLimit();
  auto child = SpawnServer(self, a);
  {
    TClientSide side(2);
    TClientModule& probe = side.Add(a, child.port);
    auto base = Stats(probe);
    std::printf("parked %6d: server RSS %7.1f MB, fds %6lld\n", 0,
                base.Get("rss_kb").AsLargeInt() / 1024.0,
                static_cast<long long>(base.Get("fds").AsLargeInt()));
    int parked = 0;
    for (int target : a.counts) {
      for (; parked < target; ++parked)
        side.Add(a, child.port)
            .Call(TFunction("Wait", TRecord{{"ms", 600000}}), [](const TCallResult&) {});
      const auto until = steady::now() + 120s;
      TRecord s;
      do {
        std::this_thread::sleep_for(200ms);
        s = Stats(probe);
      } while (s.Get("parked").AsLargeInt() < target && steady::now() < until);
      const double mb = s.Get("rss_kb").AsLargeInt() / 1024.0;
      std::printf("parked %6lld: server RSS %7.1f MB, fds %6lld, %.1f KB per parked call\n",
                  static_cast<long long>(s.Get("parked").AsLargeInt()), mb,
                  static_cast<long long>(s.Get("fds").AsLargeInt()),
                  (mb - base.Get("rss_kb").AsLargeInt() / 1024.0) * 1024.0 / target);
    }
  }
  StopServer(child);
  return 0;
}

int Latency(const char* self, const TArgs& a) {
  RaiseFdLimit();
  auto child = SpawnServer(self, a);
  {
    TClientSide side(2);
    TClientModule& control = side.Add(a, child.port);
    std::mutex mu;
    std::vector<int64_t> samples;
    std::atomic<int> answered{0};
    std::vector<TClientModule*> parkers;
    std::function<void(TClientModule*)> park = [&](TClientModule* m) {
      m->Call(TFunction("Wait", TRecord{{"ms", 600000}}), [&, m](const TCallResult& r) {
        const int64_t now = NowNs();
        if (r.Ok() && r.Value.AsLargeInt() > 0) {
          std::lock_guard lock(mu);
          samples.push_back(now - r.Value.AsLargeInt());
        }
        ++answered;
        park(m);  // keep the number of parked calls steady
      });
    };
    for (int i = 0; i < a.parked; ++i) park(&side.Add(a, child.port));
    while (Stats(control).Get("parked").AsLargeInt() < a.parked) std::this_thread::sleep_for(100ms);
    for (int i = 0; i < a.samples; ++i) {
      const int before = answered.load();
      CallSync(control, TFunction("WakeOne"));
      while (answered.load() == before) std::this_thread::sleep_for(50us);
    }
    std::sort(samples.begin(), samples.end());
    auto pct = [&](double p) {
      return samples[std::min(samples.size() - 1, static_cast<size_t>(p * samples.size()))] / 1e6;
    };
    std::printf(
        "wake-to-response %s, %d parked, %zu samples: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
        a.tls ? "TLS" : "plain", a.parked, samples.size(), pct(0.5), pct(0.99),
        samples.back() / 1e6);
    // The parked clients need not be taken down one by one.
    StopServer(child);
    std::fflush(stdout);
    _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TArgs a = Parse(argc, argv);
  if (a.mode == "serve") return Serve(a);
  if (a.mode == "calls") return Calls(argv[0], a);
  if (a.mode == "park") return Park(argv[0], a);
  if (a.mode == "latency") return Latency(argv[0], a);
  std::cerr << "usage: net_load calls|park|latency [--plain] [options]\n";
  return 2;
}
