#include "bench/load/client_fleet.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <charconv>

#include "common/codec.h"
#include "common/datetime.h"
#include "common/push_command.h"
#include "net/pin_store.h"

namespace talvenor::load {

using namespace std::chrono_literals;

namespace {

constexpr const char* kLoggedOutText = "Пользователь вышел";
constexpr std::string_view kChatMark = "load ";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
      .count();
}

int64_t SinceNs(steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - t).count();
}

// "load <seq> <send ns> <padding>"
bool ParseChat(std::string_view text, int64_t& seq, int64_t& sent_ns) {
  if (!text.starts_with(kChatMark)) return false;
  const char* p = text.data() + kChatMark.size();
  const char* end = text.data() + text.size();
  auto r = std::from_chars(p, end, seq);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return false;
  r = std::from_chars(r.ptr + 1, end, sent_ns);
  return r.ec == std::errc();
}

}  // namespace

void TSamples::Sort() {
  std::sort(Ns.begin(), Ns.end());
}

double TSamples::PercentileMs(double p) const {
  if (Ns.empty()) return 0;
  const size_t i = std::min(Ns.size() - 1, static_cast<size_t>(p * static_cast<double>(Ns.size())));
  return static_cast<double>(Ns[i]) / 1e6;
}

double TSamples::MaxMs() const {
  return Ns.empty() ? 0 : static_cast<double>(Ns.back()) / 1e6;
}

struct TFleet::TClient {
  int Index = 0;
  std::string Login;
  std::unique_ptr<net::THttpClient> CallsConn, PollConn;
  std::unique_ptr<net::TClientModule> Calls, Poll;
  TDateTime Check;       // only the poll chain touches it, one result at a time
  bool Polled = false;   // the first poll was answered: the sign-in is complete
  int64_t WatchGen = 0;  // the table watch whose table this client has received
  boost::asio::steady_timer Retry;
  steady::time_point SignInStart;

  explicit TClient(boost::asio::io_context& io) : Retry(io) {}
};

TFleet::TFleet(TFleetOptions options)
    : options_(std::move(options)),
      io_(options_.IoThreads),
      pins_(std::make_shared<net::TMemoryPinStore>()) {
  clients_.resize(static_cast<size_t>(options_.MaxClients));
  driver_ = std::thread([this] { Drive(); });
}

TFleet::~TFleet() {
  stopping_ = true;
  if (driver_.joinable()) driver_.join();
  io_.Stop();
  // The modules and connections go after their threads; nothing runs any more.
  for (auto& c : clients_)
    if (c) {
      c->Calls.reset();
      c->Poll.reset();
      c->CallsConn.reset();
      c->PollConn.reset();
    }
}

TRampFigures TFleet::Grow(int target, int concurrency, steady::time_point deadline) {
  TRampFigures f;
  f.Target = target = std::min(target, options_.MaxClients);
  {
    std::lock_guard lock(ramp_mu_);
    ramp_failed_ = 0;
    ramp_error_.clear();
    ramp_login_.Ns.clear();
    ramp_login2_.Ns.clear();
  }
  const auto start = steady::now();
  net::TClientOptions o;
  o.Host = options_.Host;
  o.Port = options_.Port;
  o.Tls = options_.Tls;
  o.Pins = pins_;
  for (int i = made_.load(); i < target && !stopping_; ++i) {
    {
      std::unique_lock lock(ramp_mu_);
      if (!ramp_cv_.wait_until(lock, deadline, [&] { return inflight_ < concurrency; })) break;
      ++inflight_;
    }
    auto c = std::make_unique<TClient>(io_.Context());
    c->Index = i;
    c->Login = options_.Prefix + std::to_string(options_.FirstNumber + i);
    c->CallsConn = std::make_unique<net::THttpClient>(io_.Executor(), net::InlineExecutor(), o);
    c->PollConn = std::make_unique<net::THttpClient>(io_.Executor(), net::InlineExecutor(), o);
    c->Calls = std::make_unique<net::TClientModule>(*c->CallsConn, "/$MSG");
    c->Poll = std::make_unique<net::TClientModule>(*c->PollConn, "/$MSG");
    TClient& ref = *c;
    clients_[static_cast<size_t>(i)] = std::move(c);
    made_.store(i + 1);
    SignIn(ref);
  }
  {
    std::unique_lock lock(ramp_mu_);
    ramp_cv_.wait_until(lock, deadline, [&] { return inflight_ == 0; });
    f.Failed = ramp_failed_;
    f.FirstError = ramp_error_;
    f.Login = ramp_login_;
    f.Login2 = ramp_login2_;
  }
  f.Seconds = std::chrono::duration<double>(steady::now() - start).count();
  f.Online = Online();
  f.Login.Sort();
  f.Login2.Sort();
  return f;
}

void TFleet::SignIn(TClient& c) {
  c.SignInStart = steady::now();
  TRecord login{
      {"user", c.Login}, {"pass", options_.Password}, {"ver", TValue::String(options_.Version)}};
  c.Calls->Call(TFunction("Login", std::move(login)), [this, &c](const net::TCallResult& r) {
    const int64_t login_ns = SinceNs(c.SignInStart);
    if (!r.Ok()) return SignInDone(false, "Login: " + r.Error);
    {
      std::lock_guard lock(ramp_mu_);
      ramp_login_.Ns.push_back(login_ns);
    }
    const auto second = steady::now();
    c.Poll->Call(TFunction("Login2", TRecord{{"user", c.Login}, {"pass", options_.Password}}),
                 [this, &c, second](const net::TCallResult& r2) {
                   if (!r2.Ok()) return SignInDone(false, "Login2: " + r2.Error);
                   {
                     std::lock_guard lock(ramp_mu_);
                     ramp_login2_.Ns.push_back(SinceNs(second));
                   }
                   {
                     std::lock_guard lock(online_mu_);
                     online_.push_back(c.Index);
                     pings_.emplace_back(steady::now() + options_.PingEvery, c.Index);
                   }
                   // Signed in once the first poll is answered (it brings who is online).
                   Poll(c);
                 });
  });
}

void TFleet::SignInDone(bool ok, const std::string& error) {
  std::lock_guard lock(ramp_mu_);
  if (!ok && ramp_failed_++ == 0) ramp_error_ = error;
  --inflight_;
  ramp_cv_.notify_all();
}

void TFleet::Poll(TClient& c) {
  if (stopping_) return;
  c.Poll->Call(TFunction("GetData", TRecord{{"user", c.Login}, {"check", c.Check}}),
               [this, &c](const net::TCallResult& r) { OnPoll(c, r); });
}

void TFleet::RetryPoll(TClient& c) {
  c.Retry.expires_after(1s);
  c.Retry.async_wait([this, &c](const boost::system::error_code& ec) {
    if (!ec) Poll(c);
  });
}

void TFleet::OnPoll(TClient& c, const net::TCallResult& r) {
  if (stopping_) return;
  if (!c.Polled) {
    c.Polled = true;
    SignInDone(r.Ok(), r.Ok() ? std::string() : "first GetData: " + r.Error);
  }
  if (!r.Ok()) {
    std::lock_guard lock(counters_mu_);
    if (r.Error == kLoggedOutText) {
      ++counters_.LoggedOut;
      return;  // a newer sign-in took the user over; this client is done
    }
    if (counters_.PollErrors++ == 0) counters_.FirstPollError = r.Error;
    RetryPoll(c);
    return;
  }
  if (r.Value.IsNull()) {
    std::lock_guard lock(counters_mu_);
    ++counters_.EmptyPolls;
  } else {
    const int64_t now = NowNs();
    const TRecord& rec = r.Value.AsRecord();
    c.Check = rec.Get("check").AsDateTime();
    int64_t online = 0, chat = 0, other = 0;
    for (const TValue& push : rec.Get("data").AsArray()) {
      switch (static_cast<TPushCommand>(push.AsRecord().Get(kPushCmd).AsInteger())) {
        case TPushCommand::Online: ++online; break;
        case TPushCommand::Chat:
          ++chat;
          OnChat(push, now);
          break;
        case TPushCommand::Table:
          ++other;
          OnTable(c, push);
          break;
        default: ++other;
      }
    }
    std::lock_guard lock(counters_mu_);
    ++counters_.Polls;
    counters_.OnlinePushes += online;
    counters_.ChatPushes += chat;
    counters_.OtherPushes += other;
  }
  if (const int64_t delay = poll_delay_ms_.load()) {
    c.Retry.expires_after(std::chrono::milliseconds(delay));
    c.Retry.async_wait([this, &c](const boost::system::error_code& ec) {
      if (!ec) Poll(c);
    });
    return;
  }
  Poll(c);
}

void TFleet::SetPollDelay(std::chrono::milliseconds delay) {
  poll_delay_ms_ = delay.count();
}

void TFleet::OnChat(const TValue& push, int64_t now_ns) {
  int64_t seq = 0, sent_ns = 0;
  if (!ParseChat(push.AsRecord().Get("text").AsText(), seq, sent_ns)) return;
  std::lock_guard lock(window_mu_);
  if (seq < base_seq_ || (end_seq_ >= 0 && seq >= end_seq_)) return;  // another window's
  const size_t i = static_cast<size_t>(seq - base_seq_);
  if (i >= delivered_.size()) delivered_.resize(i + 1024, 0);
  if (delivered_[i]) {
    ++window_.Duplicates;
    return;
  }
  delivered_[i] = 1;
  ++window_.Delivered;
  window_.Latency.Ns.push_back(now_ns - sent_ns);
}

void TFleet::WatchTable(const std::string& table) {
  const int online = Online();
  std::lock_guard lock(watch_mu_);
  watch_table_ = table;
  ++watch_gen_;
  watch_start_ = steady::now();
  watched_ = TTableFigures{};
  watched_.Clients = online;
}

TTableFigures TFleet::Watched() const {
  std::lock_guard lock(watch_mu_);
  return watched_;
}

void TFleet::OnTable(TClient& c, const TValue& push) {
  const TRecord& r = push.AsRecord();
  std::lock_guard lock(watch_mu_);
  if (watch_table_.empty() || r.Get("table").AsText() != watch_table_ || c.WatchGen == watch_gen_)
    return;
  c.WatchGen = watch_gen_;
  ++watched_.Received;
  watched_.LastSeconds = std::chrono::duration<double>(steady::now() - watch_start_).count();
  if (watched_.EncodedBytes == 0) watched_.EncodedBytes = Encode(push).size();
}

void TFleet::StartWindow(double per_second, int64_t expected_messages) {
  std::scoped_lock lock(send_mu_, window_mu_);
  base_seq_ = next_seq_.load();
  end_seq_ = -1;
  delivered_.assign(static_cast<size_t>(std::max<int64_t>(expected_messages, 0)) + 1024, 0);
  window_ = TWindowFigures{};
  window_.Latency.Ns.reserve(static_cast<size_t>(expected_messages));
  rate_ = per_second;
  window_start_ = steady::now();
  last_send_ = window_start_;
  sent_in_window_ = 0;
}

TWindowFigures TFleet::StopWindow(std::chrono::milliseconds drain) {
  int64_t end = 0;
  {
    std::scoped_lock lock(send_mu_, window_mu_);
    rate_ = 0;
    end = end_seq_ = next_seq_.load();
    window_.Seconds = std::chrono::duration<double>(last_send_ - window_start_).count();
  }
  // Wait for what is still on its way; a message whose send failed never comes.
  const auto until = steady::now() + drain;
  while (steady::now() < until) {
    {
      std::lock_guard lock(window_mu_);
      if (window_.Delivered + window_.SendFailed >= end - base_seq_) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  std::lock_guard lock(window_mu_);
  TWindowFigures f = window_;
  f.Sent = end - base_seq_;
  f.Latency.Sort();
  f.SendCall.Sort();
  base_seq_ = end;  // later arrivals of this window are not counted anywhere
  return f;
}

int TFleet::Online() const {
  std::lock_guard lock(online_mu_);
  return static_cast<int>(online_.size());
}

TFleetCounters TFleet::Counters() const {
  std::lock_guard lock(counters_mu_);
  return counters_;
}

void TFleet::SendOne(std::mt19937_64& rng) {
  int from = -1, to = -1;
  {
    std::lock_guard lock(online_mu_);
    if (online_.size() < 2) return;
    std::uniform_int_distribution<size_t> pick(0, online_.size() - 1);
    const size_t a = pick(rng);
    size_t b = pick(rng);
    while (b == a) b = pick(rng);
    from = online_[a];
    to = online_[b];
  }
  TClient& sender = *clients_[static_cast<size_t>(from)];
  const std::string& recipient = clients_[static_cast<size_t>(to)]->Login;
  const int64_t seq = next_seq_++;
  const int64_t sent_ns = NowNs();
  std::string text =
      std::string(kChatMark) + std::to_string(seq) + " " + std::to_string(sent_ns) + " ";
  if (text.size() < options_.TextBytes) text.append(options_.TextBytes - text.size(), 'x');
  TRecord call{{"user", sender.Login},
               {"to", recipient},
               {"text", std::move(text)},
               {"dt", TDateTime::Now()}};
  sender.Calls->Call(TFunction("SendText", std::move(call)),
                     [this, seq, sent_ns](const net::TCallResult& r) {
                       const int64_t took = NowNs() - sent_ns;
                       std::lock_guard lock(window_mu_);
                       if (seq < base_seq_ || (end_seq_ >= 0 && seq >= end_seq_)) return;
                       window_.SendCall.Ns.push_back(took);
                       if (!r.Ok() && window_.SendFailed++ == 0) window_.FirstSendError = r.Error;
                     });
}

void TFleet::PingOne(TClient& c) {
  c.Calls->Call(TFunction("Ping"), [this](const net::TCallResult& r) {
    std::lock_guard lock(counters_mu_);
    ++counters_.Pings;
    if (!r.Ok()) ++counters_.PingErrors;
  });
}

// One thread makes every ping and chat message on time; the network threads only answer.
void TFleet::Drive() {
  std::mt19937_64 rng(20261215);
  while (!stopping_) {
    const auto now = steady::now();
    {
      std::lock_guard lock(send_mu_);
      if (rate_ > 0) {
        // The messages due by now at an even spacing; a late wake-up catches up.
        const double due = std::chrono::duration<double>(now - window_start_).count() * rate_;
        while (static_cast<double>(sent_in_window_) < due) {
          SendOne(rng);
          ++sent_in_window_;
          last_send_ = steady::now();
        }
      }
    }
    std::vector<int> ping;
    {
      std::lock_guard lock(online_mu_);
      while (!pings_.empty() && pings_.front().first <= now) {
        ping.push_back(pings_.front().second);
        pings_.emplace_back(pings_.front().first + options_.PingEvery, pings_.front().second);
        pings_.pop_front();
      }
    }
    for (int i : ping) PingOne(*clients_[static_cast<size_t>(i)]);
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace talvenor::load
