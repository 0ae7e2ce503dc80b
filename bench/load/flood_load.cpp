// The real talvenor-server against hostile peers, measured: (1) real users' sign-in time and
// chat delivery while a flood of calls without a session runs at the highest rate this
// program reaches, against the same figures on a quiet server; (2) the server's peak memory
// while many clients send bodies at the size limit at once, plain and deflated ones that
// inflate past the limit. See README.md beside this file.
//
// Loopback only; every phase is bounded in time.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "bench/load/client_fleet.h"
#include "bench/load/server_child.h"
#include "common/codec.h"
#include "common/program_version.h"
#include "net/compression.h"
#include "net/protocol.h"

using namespace talvenor;
using namespace talvenor::load;
using namespace std::chrono_literals;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct TArgs {
  int Clients = 20;
  double Rate = 20;
  int Seconds = 15;
  int FloodConnections = 8;
  int Bodies = 48;
  size_t BodyBytes = (size_t{64} << 20) - 256;
  bool Flood = true;
  bool BodiesPhase = true;
};

const char* kUsage = R"(flood_load [options]
  --clients 20            users signed in before the flood, as many again during it
  --rate 20 --seconds 15  chat messages per second in total, and the window's length
  --flood-connections 8   connections of the flood, each sending calls back to back
  --bodies 48             bodies sent at once in the memory phase
  --body-bytes B          their size (default: 256 bytes under the 64 MiB limit)
  --no-flood | --no-bodies  leave out a phase
)";

bool Parse(int argc, char** argv, TArgs& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (k == "--clients")
      a.Clients = std::atoi(next());
    else if (k == "--rate")
      a.Rate = std::atof(next());
    else if (k == "--seconds")
      a.Seconds = std::atoi(next());
    else if (k == "--flood-connections")
      a.FloodConnections = std::atoi(next());
    else if (k == "--bodies")
      a.Bodies = std::atoi(next());
    else if (k == "--body-bytes")
      a.BodyBytes = std::strtoull(next(), nullptr, 10);
    else if (k == "--no-flood")
      a.Flood = false;
    else if (k == "--no-bodies")
      a.BodiesPhase = false;
    else
      return false;
  }
  return a.Clients >= 2 && a.Seconds > 0 && a.FloodConnections > 0 && a.Bodies > 0;
}

// One TLS connection to the server on loopback.
class TRawConnection {
 public:
  explicit TRawConnection(uint16_t port) : ctx_(asio::ssl::context::tls_client), s_(io_, ctx_) {
    ctx_.set_verify_mode(asio::ssl::verify_none);
    s_.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    s_.handshake(asio::ssl::stream_base::client);
  }

  // POSTs `body` to "/$MSG" and reads the answer: its status, 0 when the connection broke.
  unsigned Post(const std::string& body, bool deflated = false) {
    std::string head =
        "POST /$MSG HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(net::kCallContentType) +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (deflated) head += "Content-Encoding: deflate\r\n";
    head += "\r\n";
    beast::error_code ec;
    asio::write(s_, asio::buffer(head), ec);
    if (!ec) asio::write(s_, asio::buffer(body), ec);
    http::response<http::string_body> res;
    http::read(s_, buf_, res, ec);
    return ec ? 0 : res.result_int();
  }

 private:
  asio::io_context io_;
  asio::ssl::context ctx_;
  beast::ssl_stream<asio::ip::tcp::socket> s_;
  beast::flat_buffer buf_;
};

// Calls without a session, back to back on each connection, until stopped.
class TFlood {
 public:
  TFlood(uint16_t port, int connections) {
    calls_ = {
        Encode(TValue(TFunction("Ping"))),
        Encode(TValue(TFunction("UserList"))),
        Encode(TValue(TFunction("Login", TRecord{{"user", "admin"}, {"pass", "guess"}}))),
        Encode(TValue(TFunction("GetData", TRecord{{"user", "admin"}, {"check", 0}}))),
        Encode(TValue(TFunction("Ping"))),
        Encode(TValue(TFunction("Ping"))),
    };
    start_ = steady::now();
    for (int i = 0; i < connections; ++i) threads_.emplace_back([this, port, i] { Run(port, i); });
  }
  ~TFlood() { Stop(); }

  void Stop() {
    stop_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    if (end_ == steady::time_point()) end_ = steady::now();
  }
  double Seconds() const { return std::chrono::duration<double>(end_ - start_).count(); }
  std::map<unsigned, long> Statuses() const {
    std::lock_guard lock(mu_);
    return statuses_;
  }

 private:
  void Run(uint16_t port, int offset) {
    std::map<unsigned, long> mine;
    try {
      TRawConnection c(port);
      for (size_t i = offset; !stop_; ++i) ++mine[c.Post(calls_[i % calls_.size()])];
    } catch (const std::exception&) {
      ++mine[0];
    }
    std::lock_guard lock(mu_);
    for (auto& [k, v] : mine) statuses_[k] += v;
  }

  std::vector<std::string> calls_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  steady::time_point start_, end_;
  mutable std::mutex mu_;
  std::map<unsigned, long> statuses_;
};

void PrintRamp(const char* when, const TRampFigures& r) {
  std::printf(
      "  sign-ins %s: %d ok, %d failed%s%s; Login p50 %.1f ms p99 %.1f ms max %.1f ms; "
      "Login2 p50 %.1f ms p99 %.1f ms\n",
      when, r.Online, r.Failed, r.Failed ? ": " : "", r.FirstError.c_str(),
      r.Login.PercentileMs(0.5), r.Login.PercentileMs(0.99), r.Login.MaxMs(),
      r.Login2.PercentileMs(0.5), r.Login2.PercentileMs(0.99));
}

void ChatWindow(TFleet& fleet, const TArgs& a, const char* when) {
  fleet.StartWindow(a.Rate, static_cast<int64_t>(a.Rate * a.Seconds * 1.2));
  std::this_thread::sleep_for(std::chrono::seconds(a.Seconds));
  const TWindowFigures w = fleet.StopWindow(15s);
  std::printf(
      "  chat %s: %.0f/s for %.1f s, sent %lld, delivered %lld, send errors %lld; delivery p50 "
      "%.2f ms p99 %.2f ms max %.2f ms\n",
      when, a.Rate, w.Seconds, static_cast<long long>(w.Sent), static_cast<long long>(w.Delivered),
      static_cast<long long>(w.SendFailed), w.Latency.PercentileMs(0.5),
      w.Latency.PercentileMs(0.99), w.Latency.MaxMs());
}

void FloodPhase(const TArgs& a) {
  TServerChild server;
  TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Password = "Load-Pass-1";
  server.Start(so);
  std::printf("\n== flood of calls without a session (server on port %u) ==\n", server.Port());

  TFleetOptions fo;
  fo.Port = server.Port();
  fo.MaxClients = 2 * a.Clients;
  fo.Password = so.Password;
  fo.Version = ProductVersion();
  TFleet fleet(fo);
  const auto deadline = steady::now() + 10min;

  std::printf("  load average %.2f\n", LoadAverage());
  PrintRamp("quiet", fleet.Grow(a.Clients, 1, deadline));
  ChatWindow(fleet, a, "quiet");

  const TProcFigures p0 = ReadProcFigures(server.Pid());
  TFlood flood(server.Port(), a.FloodConnections);
  std::this_thread::sleep_for(2s);
  PrintRamp("during the flood", fleet.Grow(2 * a.Clients, 1, deadline));
  ChatWindow(fleet, a, "during the flood");
  flood.Stop();
  const TProcFigures p1 = ReadProcFigures(server.Pid());
  long total = 0;
  std::string by_status;
  for (auto& [k, v] : flood.Statuses()) {
    total += v;
    by_status += " " + std::to_string(k) + ":" + std::to_string(v);
  }
  std::printf(
      "  flood: %d connections, %ld calls in %.1f s = %.0f calls/s (status:count%s); server CPU "
      "%.0f%% of one core, RSS %ld -> %ld KiB; load average %.2f\n",
      a.FloodConnections, total, flood.Seconds(), total / std::max(flood.Seconds(), 1e-3),
      by_status.c_str(), (p1.CpuSeconds - p0.CpuSeconds) / std::max(flood.Seconds(), 1e-3) * 100,
      p0.RssKb, p1.RssKb, LoadAverage());
  const TFleetCounters k = fleet.Counters();
  std::printf("  fleet: polls failed %lld, pings failed %lld, logged out %lld\n",
              static_cast<long long>(k.PollErrors), static_cast<long long>(k.PingErrors),
              static_cast<long long>(k.LoggedOut));
}

// `n` clients send `body` at once, each on its own connection.
void BodiesAtOnce(const char* what, const TArgs& a, const std::string& body, bool deflated) {
  TServerChild server;
  TServerChildOptions so;
  so.Program = TALVENOR_SERVER_PROGRAM;
  so.Password = "Load-Pass-1";
  server.Start(so);
  const TProcFigures p0 = ReadProcFigures(server.Pid());
  std::mutex mu;
  std::map<unsigned, int> statuses;
  std::vector<std::thread> threads;
  const auto t0 = steady::now();
  for (int i = 0; i < a.Bodies; ++i)
    threads.emplace_back([&] {
      unsigned status = 0;
      try {
        TRawConnection c(server.Port());
        status = c.Post(body, deflated);
      } catch (const std::exception&) {
      }
      std::lock_guard lock(mu);
      ++statuses[status];
    });
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(steady::now() - t0).count();
  const TProcFigures p1 = ReadProcFigures(server.Pid());
  std::string by_status;
  for (auto& [k, v] : statuses) by_status += " " + std::to_string(k) + ":" + std::to_string(v);
  std::printf(
      "  %d %s of %zu bytes at once: answered in %.1f s (status:count%s); server peak RSS %ld "
      "MiB (%+ld MiB over its %ld MiB at start); load average %.2f\n",
      a.Bodies, what, body.size(), secs, by_status.c_str(), p1.HwmKb / 1024,
      (p1.HwmKb - p0.HwmKb) / 1024, p0.HwmKb / 1024, LoadAverage());
}

void BodiesPhase(const TArgs& a) {
  std::printf("\n== bodies at the size limit, all at once ==\n");
  const std::string plain = Encode(TValue(
      TFunction("Ping", TRecord{{"pad", TValue::Bytes(std::string(a.BodyBytes - 64, 'x'))}})));
  BodiesAtOnce("plain bodies", a, plain, false);
  // Small on the wire, past the limit once inflated.
  const std::string bomb = net::Deflate(Encode(TValue(TFunction(
      "Ping", TRecord{{"pad", TValue::Bytes(std::string(a.BodyBytes + (16 << 20), 'x'))}}))));
  BodiesAtOnce("deflated bodies inflating past the limit", a, bomb, true);
  const std::string fits = net::Deflate(plain);
  BodiesAtOnce("deflated bodies inflating to the limit", a, fits, true);
}

}  // namespace

int main(int argc, char** argv) {
  TArgs a;
  if (!Parse(argc, argv, a)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  RaiseFileLimit(4096);
  std::printf("machine: %u cores, load average %.2f\n", std::thread::hardware_concurrency(),
              LoadAverage());
  try {
    if (a.Flood) FloodPhase(a);
    if (a.BodiesPhase) BodiesPhase(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flood_load: %s\n", e.what());
    return 1;
  }
  return 0;
}
