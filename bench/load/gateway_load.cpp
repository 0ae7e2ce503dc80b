// Figures of the remote-support relay in the real server program, over loopback TLS:
//  - relay throughput, one sender to one receiver, against a direct HTTPS download of the
//    same bytes from the same server process (the help file of "/$MSG" "GetHelp");
//  - fan-out, one host to several viewers, per viewer;
//  - latency of a small item from the sender's call to the receiver's module, with many
//    portal clients logged in and idle;
//  - server memory per logged-in portal client.
// Not part of the tests or CI. Loopback only; every phase is bounded in time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "bench/load/server_child.h"
#include "client/remote/portal/http_portal_client.h"
#include "client/remote/portal/packed_message.h"
#include "common/codec.h"
#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"
#include "net/pin_store.h"
#include "net/protocol.h"

using namespace talvenor;
using namespace talvenor::load;
using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

struct TArgs {
  int Seconds = 10;
  size_t ItemBytes = 64 << 10;
  int Viewers = 10;
  int Idle = 500;
  int Samples = 1000;
  int ClientThreads = 2;
  int IoThreads = 0;  // the server's; 0 is its own default
  std::string Program = TALVENOR_SERVER_PROGRAM;
  bool KeepHome = false;
};

constexpr const char* kUsage = R"(Usage: gateway_load [options]
  --seconds 10          length of each throughput phase
  --item-bytes 65536    size of each relayed item (random bytes, so nothing compresses)
  --viewers 10          viewers of the fan-out phase
  --idle 500            portal clients logged in and idle during the latency phase
  --samples 1000        small items timed in each latency phase
  --client-threads 2    network threads of this program
  --io-threads 0        the server's I/O threads ([Server] IoThreads; 0: its own default)
  --program PATH        the talvenor-server program to start
  --keep-home           leave the started server's home folder
)";

constexpr const char* kPassword = "Load-Pass-1";

std::string RandomBytes(size_t n) {
  std::mt19937_64 rng(42);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
  }
  return s;
}

double Mb(double bytes) {
  return bytes / 1e6;
}

// One HTTPS connection with its own session to a module of the server, called in turn by
// one thread. Answers are not deflated (no Accept-Encoding), so a direct download and the
// relay pay for the same work on the server: the remote call and TLS.
class TChannel {
 public:
  TChannel(uint16_t port, std::string path)
      : ctx_(boost::asio::ssl::context::tls_client), stream_(ioc_, ctx_), path_(std::move(path)) {
    ctx_.set_verify_mode(boost::asio::ssl::verify_none);
    boost::beast::get_lowest_layer(stream_).connect(
        boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    boost::beast::get_lowest_layer(stream_).socket().set_option(
        boost::asio::ip::tcp::no_delay(true));
    stream_.handshake(boost::asio::ssl::stream_base::client);
  }
  // The result; an exception result throws with its text.
  TValue Call(const TFunction& fn) {
    namespace http = boost::beast::http;
    http::request<http::string_body> req(http::verb::post, path_, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, std::string(net::kCallContentType));
    if (!session_.empty()) req.set(std::string(net::kSessionHeader), session_);
    req.body() = Encode(TValue(fn));
    req.prepare_payload();
    http::write(stream_, req);
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    http::read(stream_, buf_, parser);
    auto& res = parser.get();
    if (res.result_int() != 200)
      throw std::runtime_error(fn.Name + ": HTTP " + std::to_string(res.result_int()));
    session_ = std::string(res[std::string(net::kSessionHeader)]);
    TValue v = Decode(res.body());
    if (res[std::string(net::kResultHeader)] == "exception")
      throw std::runtime_error(fn.Name + ": " + v.AsText());
    return v;
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ssl::context ctx_;
  boost::beast::ssl_stream<boost::beast::tcp_stream> stream_;
  boost::beast::flat_buffer buf_;
  std::string path_, session_;
};

// A portal user on raw gateway calls: one channel for "Get", one for "Put".
struct TRawUser {
  TRawUser(uint16_t port, std::string name)
      : Name(std::move(name)), Get(port, "/$rdgate"), Put(port, "/$rdgate") {
    static int n = 0;
    ++n;
    for (TChannel* ch : {&Get, &Put})
      ch->Call(TFunction("LogIn", {{"user", Name},
                                   {"pwd", kPassword},
                                   {"id", TValue::String("LOAD" + std::to_string(n))}}));
  }
  static int Next(int& t) { return t = t >= 99 ? 1 : t + 1; }
  // The bytes of the packed messages one "Get" brought.
  size_t Fetch() {
    const TValue v = Get.Call(TFunction("Get", {{"x", Next(get_x)}}));
    size_t bytes = 0;
    if (v.Kind() == TValueKind::Record)
      for (const TField& f : v.AsRecord())
        if (f.Value.Kind() == TValueKind::Array)
          for (const TValue& item : f.Value.AsArray())
            if (item.Kind() == TValueKind::String) bytes += item.TextRef().size();
    return bytes;
  }
  void PutRows(const TDataSet& rows) {
    Put.Call(TFunction("Put", {{"x", Next(put_x)}, {"p", rows}}));
  }
  std::string Name;
  TChannel Get, Put;
  int get_x = 0, put_x = 0;
};

TDataSet Rows(const char* target_field, const std::string& target, const TValue& d) {
  TDataSet ds;
  ds.AddField(target_field, TValueKind::Text);
  ds.AddField("d", TValueKind::String);
  ds.Append({TValue(target), d});
  return ds;
}

TDataSet Member(const std::string& group, const std::string& user) {
  TDataSet ds;
  ds.AddField("s", TValueKind::Text);
  ds.AddField("user", TValueKind::Text);
  ds.Append({TValue(group), TValue(user)});
  return ds;
}

void Report(const char* what, double value, const char* unit) {
  std::printf("  %-58s %10.2f %s\n", what, value, unit);
  std::fflush(stdout);
}

// --- phases -----------------------------------------------------------------------------

// The help file of "/$MSG", again and again: the same bytes straight from the server.
double DirectDownload(uint16_t port, int seconds) {
  TChannel msg(port, "/$MSG");
  double bytes = 0;
  const auto start = steady::now(), end = start + std::chrono::seconds(seconds);
  while (steady::now() < end)
    bytes +=
        static_cast<double>(msg.Call(TFunction("GetHelp")).AsRecord().Get("help").AsBytes().size());
  return bytes / std::chrono::duration<double>(steady::now() - start).count();
}

// One sender, `receivers` fetching; bytes per second per receiver.
double RawRelay(TRawUser& sender, std::vector<TRawUser*> receivers, const TDataSet& rows,
                int seconds, double* calls_per_second = nullptr) {
  std::atomic<bool> stop{false};
  std::atomic<double> received{0};
  std::vector<std::thread> fetchers;
  for (TRawUser* r : receivers)
    fetchers.emplace_back([&, r] {
      while (!stop.load()) {
        const size_t bytes = r->Fetch();
        double cur = received.load();
        while (!received.compare_exchange_weak(cur, cur + static_cast<double>(bytes))) {
        }
      }
    });
  const auto start = steady::now(), end = start + std::chrono::seconds(seconds);
  double at_end = 0;
  int puts = 0;
  while (steady::now() < end) {
    sender.PutRows(rows);
    ++puts;
  }
  at_end = received.load();
  const double elapsed = std::chrono::duration<double>(steady::now() - start).count();
  if (calls_per_second) *calls_per_second = puts / elapsed;
  stop.store(true);
  // Wake the fetchers with one more item each.
  sender.PutRows(rows);
  for (auto& t : fetchers) t.join();
  return at_end / elapsed / static_cast<double>(receivers.size());
}

// Notes what the portal modules receive.
struct TSink {
  std::mutex Mu;
  std::condition_variable Cv;
  double Bytes = 0;
  int64_t Count = 0;
  std::vector<int64_t> LatencyNs;
};

class TStreamModule : public remote::TPModule {
 public:
  TStreamModule(TSink& sink, std::string to, TFunction block)
      : sink_(sink), to_(std::move(to)), block_(std::move(block)) {}
  std::atomic<bool> Running{false};
  void HandleCanSend() override {
    if (Running.load()) Client()->SendToUser(to_, block_);
  }
  void HandleUserData(const std::string&, const TFunction& data) override {
    const auto now = steady::now().time_since_epoch().count();
    std::lock_guard lock(sink_.Mu);
    ++sink_.Count;
    if (const TValue* b = data.Find("b")) sink_.Bytes += static_cast<double>(b->TextRef().size());
    if (const TValue* t = data.Find("t")) sink_.LatencyNs.push_back(now - t->AsLargeInt());
    sink_.Cv.notify_all();
  }

 private:
  TSink& sink_;
  std::string to_;
  TFunction block_;
};

struct TPortal {
  std::shared_ptr<remote::THttpPortalClient> Client;
  std::shared_ptr<TStreamModule> Module;
  std::atomic<int> Started{0};
};

std::unique_ptr<TPortal> MakePortal(net::TIoThreads& io, uint16_t port,
                                    std::shared_ptr<net::TPinStore> pins, const std::string& user,
                                    TSink& sink, const std::string& to, TFunction block) {
  auto p = std::make_unique<TPortal>();
  p->Client = remote::THttpPortalClient::Create(io.Executor(), {});
  p->Client->SetAutoSyncEvents(false);
  p->Client->SetGateAddr("127.0.0.1");
  p->Client->SetGatePort(port);
  p->Client->SetPins(std::move(pins));
  p->Client->SetGate_Timeout(300);
  p->Client->SetRetryOtherCalls(10);
  p->Client->SetLoginUserName(user);
  p->Client->SetLoginPassword(kPassword);
  // As the desktop client runs it: a host with stored parameters.
  p->Client->SetUserVisible(true);
  p->Client->SetGwStoreParams(true);
  TPortal* raw = p.get();
  p->Client->Events().OnStart = [raw](const TValue&) { raw->Started.store(1); };
  p->Client->Events().OnError = [raw](const std::string& m) {
    std::fprintf(stderr, "portal error: %s\n", m.c_str());
    raw->Started.store(-1);
  };
  p->Client->Events().OnFatalError = p->Client->Events().OnError;
  p->Module = std::make_shared<TStreamModule>(sink, to, std::move(block));
  p->Module->SetClient(p->Client);
  p->Client->SetActive(true);
  return p;
}

bool WaitStarted(const std::vector<TPortal*>& portals, std::chrono::seconds limit) {
  const auto end = steady::now() + limit;
  while (steady::now() < end) {
    bool all = true;
    for (TPortal* p : portals) {
      if (p->Started.load() < 0) return false;
      all = all && p->Started.load() > 0;
    }
    if (all) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

double PortalRelay(TPortal& sender, TSink& sink, int seconds) {
  {
    std::lock_guard lock(sink.Mu);
    sink.Bytes = 0;
  }
  sender.Module->Running.store(true);
  sender.Client->SendPing();
  const auto start = steady::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double bytes = 0;
  {
    std::lock_guard lock(sink.Mu);
    bytes = sink.Bytes;
  }
  const double elapsed = std::chrono::duration<double>(steady::now() - start).count();
  sender.Module->Running.store(false);
  std::this_thread::sleep_for(1s);  // the last put calls end
  return bytes / elapsed;
}

void Latency(TPortal& sender, const std::string& to, TSink& sink, int samples) {
  {
    std::lock_guard lock(sink.Mu);
    sink.LatencyNs.clear();
  }
  for (int i = 0; i < samples; ++i) {
    const int64_t t = steady::now().time_since_epoch().count();
    sender.Client->SendToUser(to, TFunction("ping", {{"n", i}, {"t", t}}));
    std::unique_lock lock(sink.Mu);
    if (!sink.Cv.wait_for(lock, 30s, [&] { return sink.LatencyNs.size() > size_t(i); }))
      throw std::runtime_error("a small item did not arrive");
  }
  std::vector<int64_t> ns;
  {
    std::lock_guard lock(sink.Mu);
    ns = sink.LatencyNs;
  }
  std::sort(ns.begin(), ns.end());
  auto pct = [&](double p) {
    return static_cast<double>(ns[std::min(ns.size() - 1, size_t(p * double(ns.size())))]) / 1e6;
  };
  Report("small item, call to receiver's module: p50", pct(0.50), "ms");
  Report("small item, call to receiver's module: p99", pct(0.99), "ms");
  Report("small item, call to receiver's module: max", static_cast<double>(ns.back()) / 1e6, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + s);
      return argv[++i];
    };
    if (s == "--seconds")
      a.Seconds = std::stoi(next());
    else if (s == "--item-bytes")
      a.ItemBytes = std::stoul(next());
    else if (s == "--viewers")
      a.Viewers = std::stoi(next());
    else if (s == "--idle")
      a.Idle = std::stoi(next());
    else if (s == "--samples")
      a.Samples = std::stoi(next());
    else if (s == "--client-threads")
      a.ClientThreads = std::stoi(next());
    else if (s == "--io-threads")
      a.IoThreads = std::stoi(next());
    else if (s == "--program")
      a.Program = next();
    else if (s == "--keep-home")
      a.KeepHome = true;
    else {
      std::fputs(kUsage, s == "--help" ? stdout : stderr);
      return s == "--help" ? 0 : 2;
    }
  }
  RaiseFileLimit(4L * (a.Idle + a.Viewers) + 1024);

  TServerChild server;
  TServerChildOptions so;
  so.IoThreads = a.IoThreads;
  so.Program = a.Program;
  so.Password = kPassword;
  so.Precreate = 2 + a.Viewers + a.Idle;
  so.KeepHome = a.KeepHome;
  std::printf("Starting the server with %d users...\n", so.Precreate);
  std::fflush(stdout);
  server.Start(so);
  const uint16_t port = server.Port();
  const std::string payload = RandomBytes(a.ItemBytes);
  {
    std::ofstream help(server.Home() / "Talvenor Control.chm", std::ios::binary);
    help.write(payload.data(), static_cast<std::streamsize>(payload.size()));
  }
  auto pins = std::make_shared<net::TMemoryPinStore>();
  net::TIoThreads io(a.ClientThreads);
  std::printf("load average %.2f; items of %zu bytes\n", LoadAverage(), a.ItemBytes);

  // 1. Latency, with two portal clients and then with `Idle` more, idle; memory per client.
  TSink sink;
  const TFunction block("blk", {{"b", TValue::Bytes(payload)}});
  auto sender = MakePortal(io, port, pins, "admin", sink, "user1", block);
  auto receiver = MakePortal(io, port, pins, "user1", sink, "admin", TFunction("none"));
  if (!WaitStarted({sender.get(), receiver.get()}, 60s)) {
    std::fprintf(stderr, "the portal clients did not start\n");
    return 1;
  }
  std::printf("latency with 2 portal clients:\n");
  Latency(*sender, "user1", sink, a.Samples);
  const TProcFigures before = ReadProcFigures(server.Pid());
  std::vector<std::unique_ptr<TPortal>> idle;
  TSink idle_sink;
  const auto ramp = steady::now();
  for (int i = 0; i < a.Idle; i += 25) {
    std::vector<TPortal*> batch;
    for (int k = i; k < std::min(a.Idle, i + 25); ++k) {
      idle.push_back(MakePortal(io, port, pins, "user" + std::to_string(2 + a.Viewers + k),
                                idle_sink, "admin", TFunction("none")));
      batch.push_back(idle.back().get());
    }
    if (!WaitStarted(batch, 120s)) {
      std::fprintf(stderr, "idle portal clients did not start\n");
      return 1;
    }
  }
  std::printf("%d idle portal clients logged in in %.1f s\n", a.Idle,
              std::chrono::duration<double>(steady::now() - ramp).count());
  std::this_thread::sleep_for(3s);
  const TProcFigures after = ReadProcFigures(server.Pid());
  std::printf("latency with %d idle portal clients:\n", a.Idle);
  Latency(*sender, "user1", sink, a.Samples);
  Report("server RSS before the idle clients", static_cast<double>(before.RssKb) / 1024, "MB");
  Report("server RSS with the idle clients", static_cast<double>(after.RssKb) / 1024, "MB");
  Report("server memory per logged-in portal client",
         static_cast<double>(after.RssKb - before.RssKb) / std::max(1, a.Idle), "KB");
  Report("server descriptors with the idle clients", static_cast<double>(after.Fds), "");

  // The raw calls below log "admin" in anew, which ends these two clients' logins.
  sender->Client->Close();
  receiver->Client->Close();

  // 2. Throughput: direct downloads against the relay (the idle clients stay logged in).
  auto cpu = [&] { return ReadProcFigures(server.Pid()).CpuSeconds; };
  double c0 = cpu();
  auto t0 = steady::now();
  auto cpu_share = [&](const char* what) {
    const double c1 = cpu();
    const auto t1 = steady::now();
    Report(what, 100.0 * (c1 - c0) / std::chrono::duration<double>(t1 - t0).count(), "%");
    c0 = c1;
    t0 = t1;
  };
  const double direct = DirectDownload(port, a.Seconds);
  Report("direct HTTPS download (GetHelp), MB/s", Mb(direct), "MB/s");
  cpu_share("  server CPU (of one core)");
  const TValue packed_stored =
      TValue::String(remote::PackMessages(TFunction("blk", {{"b", TValue::Bytes(payload)}}), 0));
  {
    // Uploads alone: items to a user who is not logged in are dropped and answered at once.
    TRawUser raw_sender(port, "admin");
    const TDataSet rows = Rows("to", "nobody", packed_stored);
    double bytes = 0;
    const auto start = steady::now(), end = start + std::chrono::seconds(a.Seconds);
    while (steady::now() < end) {
      raw_sender.PutRows(rows);
      bytes += static_cast<double>(packed_stored.TextRef().size());
    }
    Report("uploads alone (\"Put\" to nobody), MB/s",
           Mb(bytes / std::chrono::duration<double>(steady::now() - start).count()), "MB/s");
    cpu_share("  server CPU (of one core)");
  }
  double relay = 0, calls = 0;
  {
    TRawUser raw_sender(port, "admin");
    TRawUser raw_receiver(port, "user" + std::to_string(2 + a.Viewers + a.Idle));
    relay = RawRelay(raw_sender, {&raw_receiver}, Rows("to", raw_receiver.Name, packed_stored),
                     a.Seconds, &calls);
  }
  Report("relay, one sender to one receiver, MB/s", Mb(relay), "MB/s");
  Report("  \"Put\" calls (one item each)", calls, "per s");
  cpu_share("  server CPU (of one core)");
  Report("relay / direct", relay / direct, "");

  // 3. Fan-out: an administrator's host to its viewers' group.
  {
    TRawUser host(port, "admin");
    std::vector<std::unique_ptr<TRawUser>> viewers;
    std::vector<TRawUser*> raw;
    for (int i = 0; i < a.Viewers; ++i) {
      viewers.push_back(std::make_unique<TRawUser>(port, "user" + std::to_string(2 + i)));
      raw.push_back(viewers.back().get());
      host.PutRows(Member("desk", viewers.back()->Name));
    }
    for (TRawUser* v : raw) v->Fetch();  // the join notices
    host.Fetch();
    const double per_viewer = RawRelay(host, raw, Rows("fn", "desk", packed_stored), a.Seconds);
    Report(("fan-out 1 to " + std::to_string(a.Viewers) + ", per viewer, MB/s").c_str(),
           Mb(per_viewer), "MB/s");
    Report("fan-out, all viewers together, MB/s", Mb(per_viewer * a.Viewers), "MB/s");
    cpu_share("  server CPU (of one core)");
  }

  // 4. Portal clients: packing included (this system's compression, and none).
  sender = MakePortal(io, port, pins, "admin", sink, "user1", block);
  receiver = MakePortal(io, port, pins, "user1", sink, "admin", TFunction("none"));
  if (!WaitStarted({sender.get(), receiver.get()}, 60s)) {
    std::fprintf(stderr, "the portal clients did not start\n");
    return 1;
  }
  Report("portal clients, default compression, MB/s", Mb(PortalRelay(*sender, sink, a.Seconds)),
         "MB/s");
  sender->Client->SetDataCompress(remote::TPCompressLevel::ptCompOff);
  Report("portal clients, compression off, MB/s", Mb(PortalRelay(*sender, sink, a.Seconds)),
         "MB/s");
  std::printf("load average %.2f\n", LoadAverage());

  for (auto& p : idle) p->Client->Close();
  sender->Client->Close();
  receiver->Client->Close();
  std::printf("server: %s\n", server.Stop().c_str());
  return 0;
}
