#pragma once
// The background check of the computers that hold IBs marked "hide while unreachable": a
// thread pings each such host in rounds and has the engine hide the IBs of a host that does
// not answer and show them again when it does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvenor {

struct TPingHost {
  std::string Host;              // lower case
  std::vector<int32_t> UIDShow;  // IBs of this host that are visible now
  std::vector<int32_t> UIDHide;  // IBs of this host that are hidden now
};
using TPingHostList = std::vector<TPingHost>;

// The columns of a BASES row that locate it.
struct TBaseLocation {
  int32_t UID = 0;
  int32_t TYPE = 0;
  std::string COMMANDLINE;
  std::string P1C_FILE_DB;
  std::string P1C_8_SERVER;
  int32_t P1C_80_81_TYPE = 0;
  int32_t P1C_82_TYPE = 0;
  int32_t P1C_83_TYPE = 0;
  bool SHOWING = false;
};

// The computer to ping for an IB; empty when it has none (a local path, say).
std::string PingHostOf(const TBaseLocation& row);
// Files the IB under its host's entry, adding the entry when the host is new.
void AddToHostList(TPingHostList& list, const TBaseLocation& row);

class TPinger {
 public:
  virtual ~TPinger() = default;
  // One echo request; true when an echo reply came back in time.
  virtual bool PingHost(const std::string& host) = 0;
};

// ICMP echo through liboping: 32 bytes of data, time-to-live 128. Needs raw sockets (root,
// or CAP_NET_RAW, which the service unit grants).
class TIcmpPinger : public TPinger {
 public:
  explicit TIcmpPinger(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
      : timeout_(timeout) {}
  bool PingHost(const std::string& host) override;
  // Why pinging is impossible here (no right to open raw sockets), or nothing when it works.
  static std::optional<std::string> Unavailable();

 private:
  std::chrono::milliseconds timeout_;
};

struct TPingTiming {
  int Tries = 5;
  std::chrono::milliseconds Pause{500};  // after a failed try
};

class TPingDB {
 public:
  // Fills the list from the store; may throw (the old list stays).
  using TListBuilder = std::function<void(TPingHostList&)>;
  // Sets SHOWING of the IBs and tells the clients; may throw (ignored).
  using TVisibility = std::function<void(const std::vector<int32_t>& uids, bool showing)>;

  TPingDB(TListBuilder builder, TVisibility visibility, std::unique_ptr<TPinger> pinger,
          TPingTiming timing = {});
  ~TPingDB();  // stops the thread and waits for it

  void StartPing(std::chrono::seconds interval);
  // Ends the thread and waits for it; a ping under way may take up to its time-out.
  void StopPing();
  // Set after changes to BASES or the IB folders; the thread rebuilds before its next round.
  void RequestRebuild() { rebuild_.store(true); }
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();
  bool SleepFor(std::chrono::milliseconds d);  // false when asked to end

  TListBuilder builder_;
  TVisibility visibility_;
  std::unique_ptr<TPinger> pinger_;
  TPingTiming timing_;
  std::chrono::seconds interval_{10};
  std::atomic<bool> rebuild_{true};
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  TPingHostList list_;
  std::thread thread_;
};

}  // namespace talvenor
