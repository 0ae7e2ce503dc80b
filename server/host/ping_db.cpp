#include "server/host/ping_db.h"

#include <oping.h>

#include <algorithm>

#include "common/text.h"

namespace talvenor {

namespace {

// "\\host\share\..." gives "host"; anything else gives nothing.
std::string UncHost(std::string_view path) {
  const std::string p(Trim(path, " "));
  if (p.rfind("\\\\", 0) != 0) return {};
  const size_t end = p.find('\\', 2);
  return p.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

// A 1C server may be written "name:port"; the port is no part of the computer's name.
std::string WithoutPort(const std::string& server) {
  if (!server.empty() && server.front() == '[') {  // "[v6 address]:port"
    const size_t close = server.find(']');
    return close == std::string::npos ? server : server.substr(1, close - 1);
  }
  const size_t colon = server.find(':');
  if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos)
    return server;  // no port, or a bare IPv6 address
  return server.substr(0, colon);
}

bool IsFileIB(const TBaseLocation& r) {
  switch (r.TYPE) {
    case 2: return true;
    case 3:
    case 4: return r.P1C_80_81_TYPE == 0;
    case 5: return r.P1C_82_TYPE == 0;
    case 6: return r.P1C_83_TYPE == 0;
    default: return false;
  }
}

}  // namespace

std::string PingHostOf(const TBaseLocation& r) {
  std::string host;
  if (r.TYPE == 1) {
    host = UncHost(r.COMMANDLINE);
  } else if (IsFileIB(r)) {
    host = UncHost(r.P1C_FILE_DB);
  } else {
    host = WithoutPort(std::string(Trim(r.P1C_8_SERVER, " ")));
  }
  return LowerCase(Trim(host, " "));
}

void AddToHostList(TPingHostList& list, const TBaseLocation& row) {
  const std::string host = PingHostOf(row);
  if (host.empty()) return;
  auto it =
      std::find_if(list.begin(), list.end(), [&](const TPingHost& h) { return h.Host == host; });
  if (it == list.end()) it = list.insert(list.end(), TPingHost{host, {}, {}});
  (row.SHOWING ? it->UIDShow : it->UIDHide).push_back(row.UID);
}

// ---- ICMP

namespace {

struct PingObject {
  pingobj_t* obj = ping_construct();
  ~PingObject() {
    if (obj) ping_destroy(obj);
  }
};

constexpr char kPingData[] = "Talvenor IB server check 32 b.";  // 31 characters and the NUL

}  // namespace

bool TIcmpPinger::PingHost(const std::string& host) {
  PingObject p;
  if (!p.obj) return false;
  double timeout = static_cast<double>(timeout_.count()) / 1000.0;
  int ttl = 128;
  ping_setopt(p.obj, PING_OPT_TIMEOUT, &timeout);
  ping_setopt(p.obj, PING_OPT_TTL, &ttl);
  ping_setopt(p.obj, PING_OPT_DATA, const_cast<char*>(kPingData));
  if (ping_host_add(p.obj, host.c_str()) != 0) return false;  // unresolvable, or no right
  if (ping_send(p.obj) <= 0) return false;
  for (pingobj_iter_t* it = ping_iterator_get(p.obj); it; it = ping_iterator_next(it)) {
    double latency = -1;
    size_t len = sizeof latency;
    if (ping_iterator_get_info(it, PING_INFO_LATENCY, &latency, &len) == 0 && latency >= 0)
      return true;
  }
  return false;
}

std::optional<std::string> TIcmpPinger::Unavailable() {
  PingObject p;
  if (!p.obj) return std::string("the ping library cannot start");
  if (ping_host_add(p.obj, "127.0.0.1") != 0) return std::string(ping_get_error(p.obj));
  return std::nullopt;
}

// ---- the thread

TPingDB::TPingDB(TListBuilder builder, TVisibility visibility, std::unique_ptr<TPinger> pinger,
                 TPingTiming timing)
    : builder_(std::move(builder)),
      visibility_(std::move(visibility)),
      pinger_(std::move(pinger)),
      timing_(timing) {}

TPingDB::~TPingDB() {
  StopPing();
}

void TPingDB::StartPing(std::chrono::seconds interval) {
  StopPing();
  {
    std::lock_guard lock(mu_);
    stop_ = false;
  }
  interval_ = interval;
  rebuild_.store(true);
  thread_ = std::thread([this] { Run(); });
}

void TPingDB::StopPing() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool TPingDB::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stop_; });
}

void TPingDB::Run() {
  auto stopping = [this] {
    std::lock_guard lock(mu_);
    return stop_;
  };
  while (!stopping()) {
    if (rebuild_.exchange(false)) {
      TPingHostList fresh;
      try {
        builder_(fresh);
        list_ = std::move(fresh);
      } catch (...) {
        // The store may be away for a while; keep pinging what we knew.
      }
    }
    for (const TPingHost& h : list_) {
      bool answered = false;
      for (int attempt = 0; attempt < timing_.Tries && !answered; ++attempt) {
        if (stopping()) return;
        answered = pinger_->PingHost(h.Host);
        if (!answered && !SleepFor(timing_.Pause)) return;
      }
      try {
        if (answered && !h.UIDHide.empty()) {
          visibility_(h.UIDHide, true);
          rebuild_.store(true);
        } else if (!answered && !h.UIDShow.empty()) {
          visibility_(h.UIDShow, false);
          rebuild_.store(true);
        }
      } catch (...) {
        // A failed change is tried again next round, as the list still says so.
      }
    }
    if (!rebuild_.load() && !SleepFor(interval_)) return;
  }
}

}  // namespace talvenor
