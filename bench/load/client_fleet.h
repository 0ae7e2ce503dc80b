#pragma once
// N desktop clients of "/$MSG", each the way the client program talks to the server: "Login"
// on its first connection, "Login2" on its second, one "GetData" always parked on the second
// with the "check" echo, a "Ping" every 20 s on the first, and chat by "SendText" between
// random pairs of online clients at a total rate. Each chat text carries its sequence number
// and its send time, so the recipient's poll gives the time from sending to delivery.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/client_module.h"
#include "net/http_client.h"
#include "net/io_threads.h"

namespace talvenor::load {

using steady = std::chrono::steady_clock;

struct TFleetOptions {
  std::string Host = "127.0.0.1";
  uint16_t Port = 0;
  bool Tls = true;
  int IoThreads = 2;
  int MaxClients = 0;  // the largest N of the run; slots are made up front
  std::string Prefix = "user";
  int FirstNumber = 1;  // the first client is "<prefix><FirstNumber>"
  std::string Password;
  std::string Version;  // "ver" of the login
  std::chrono::milliseconds PingEvery{20000};
  size_t TextBytes = 60;  // chat texts are padded to this length
};

// Sorted samples in nanoseconds.
struct TSamples {
  std::vector<int64_t> Ns;
  void Sort();
  // 0 when empty.
  double PercentileMs(double p) const;
  double MaxMs() const;
};

struct TRampFigures {
  int Target = 0;
  int Online = 0;  // all online clients after the ramp
  int Failed = 0;  // sign-ins that failed in this ramp
  std::string FirstError;
  double Seconds = 0;
  TSamples Login, Login2;  // call times of this ramp's sign-ins
};

struct TWindowFigures {
  double Seconds = 0;  // from the first send to the last
  int64_t Sent = 0;
  int64_t SendFailed = 0;
  std::string FirstSendError;
  int64_t Delivered = 0;  // distinct messages of the window that arrived
  int64_t Duplicates = 0;
  TSamples Latency;   // SendText made -> push 2 at the recipient
  TSamples SendCall;  // SendText made -> its result
};

struct TFleetCounters {
  int64_t Polls = 0;       // GetData results with pushes
  int64_t EmptyPolls = 0;  // GetData results without (the 10 s wait ended)
  int64_t PollErrors = 0;
  int64_t OnlinePushes = 0;  // push 0
  int64_t OtherPushes = 0;
  int64_t ChatPushes = 0;
  int64_t Pings = 0;
  int64_t PingErrors = 0;
  int64_t LoggedOut = 0;  // clients told "Пользователь вышел"
  std::string FirstPollError;
};

// How one table push reached the online clients (see TFleet::WatchTable).
struct TTableFigures {
  int Clients = 0;          // online clients when the watch began
  int Received = 0;         // of them, those that got the table since
  double LastSeconds = 0;   // from the watch to the last arrival
  size_t EncodedBytes = 0;  // one push record as encoded
};

class TFleet {
 public:
  explicit TFleet(TFleetOptions options);
  // Stops the driver and the network threads without signing out.
  ~TFleet();
  TFleet(const TFleet&) = delete;
  TFleet& operator=(const TFleet&) = delete;

  // Signs in new clients until `target` have been tried, at most `concurrency` at once, and
  // waits for the last; gives up waiting at `deadline`.
  TRampFigures Grow(int target, int concurrency, std::chrono::steady_clock::time_point deadline);

  // Chat at `per_second` messages in total from now on, then Stop...: the figures of the
  // messages sent in between, after waiting up to `drain` for the late ones.
  void StartWindow(double per_second, int64_t expected_messages);
  TWindowFigures StopWindow(std::chrono::milliseconds drain);

  // Online clients send their next poll this long after an answer instead of at once. Only
  // for getting many clients online faster: every sign-in pushes to every online client,
  // and a delay lets those pushes gather into fewer poll answers. 0 is the client's way.
  void SetPollDelay(std::chrono::milliseconds delay);

  int Online() const;
  TFleetCounters Counters() const;

  // From now on, notes which online clients receive push 5 of `table`; Watched() tells how
  // far that has got.
  void WatchTable(const std::string& table);
  TTableFigures Watched() const;

 private:
  struct TClient;
  void SignIn(TClient& c);
  void SignInDone(bool ok, const std::string& error);
  void Poll(TClient& c);
  void OnPoll(TClient& c, const net::TCallResult& r);
  void OnChat(const TValue& push, int64_t now_ns);
  void OnTable(TClient& c, const TValue& push);
  void RetryPoll(TClient& c);
  void Drive();
  void SendOne(std::mt19937_64& rng);
  void PingOne(TClient& c);

  const TFleetOptions options_;
  net::TIoThreads io_;
  std::shared_ptr<net::TPinStore> pins_;
  std::vector<std::unique_ptr<TClient>> clients_;
  std::atomic<int> made_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> poll_delay_ms_{0};

  // Sign-ins in flight.
  std::mutex ramp_mu_;
  std::condition_variable ramp_cv_;
  int inflight_ = 0;
  int ramp_failed_ = 0;
  std::string ramp_error_;
  TSamples ramp_login_, ramp_login2_;

  // Online clients, in the order they came; pings due, oldest first.
  mutable std::mutex online_mu_;
  std::vector<int> online_;
  std::deque<std::pair<std::chrono::steady_clock::time_point, int>> pings_;

  // The chat window.
  std::mutex send_mu_;  // held while a message is made, so that a stop is exact
  double rate_ = 0;
  std::chrono::steady_clock::time_point window_start_;
  int64_t sent_in_window_ = 0;
  std::atomic<int64_t> next_seq_{0};
  mutable std::mutex window_mu_;
  int64_t base_seq_ = 0;
  int64_t end_seq_ = -1;  // -1 while sending
  std::vector<uint8_t> delivered_;
  TWindowFigures window_;
  std::chrono::steady_clock::time_point last_send_;

  mutable std::mutex counters_mu_;
  TFleetCounters counters_;

  mutable std::mutex watch_mu_;
  std::string watch_table_;
  int64_t watch_gen_ = 0;
  steady::time_point watch_start_;
  TTableFigures watched_;

  std::thread driver_;
};

}  // namespace talvenor::load
