#pragma once
// The real talvenor-server program as a child of a load program or bench: a temporary home
// with its own store, settings and sealing key, started in the foreground on a free port.
// Also the figures of any process read from /proc.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/store/db_settings.h"

namespace talvenor::load {

struct TServerChildOptions {
  std::filesystem::path Program;
  int Threads = 0;    // the server's own default when 0
  int IoThreads = 0;  // the same
  bool Tls = true;
  bool AutoReg = true;
  // Users "<prefix>1".."<prefix>N" written into the new store before the start, all with
  // `Password` (hashed once, so the same salted hash for all of them).
  int Precreate = 0;
  std::string Prefix = "user";
  std::string Password;
  bool KeepHome = false;  // leave the home folder for a look after the run
  int TicketDays = -1;    // [Settings] TicketDays; -1: the server's default
  // Another store than the home's SQLite file (an empty PostgreSQL database, say).
  std::optional<store::TDBSettings> Store;
  // Writes a bench's own rows into the new store before the server starts.
  std::function<void(const store::TDBSettings& store)> Fill;
};

class TServerChild {
 public:
  TServerChild() = default;
  ~TServerChild();  // Stop() and removes the home folder
  TServerChild(const TServerChild&) = delete;
  TServerChild& operator=(const TServerChild&) = delete;

  // Creates the store, adds the users and starts the server; throws with the server's
  // output when any step fails.
  void Start(const TServerChildOptions& options);
  // SIGTERM, then waits a minute at most (then SIGKILL); how the server ended, in words.
  std::string Stop();
  // Stop, then the same server again on the same port, home and store; throws as Start.
  void Restart();

  pid_t Pid() const { return pid_; }
  uint16_t Port() const { return port_; }
  const std::filesystem::path& Home() const { return home_; }
  std::string Output() const;

 private:
  pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& out);
  int RunToEnd(const std::vector<std::string>& args, std::string& output);
  void Precreate(const TServerChildOptions& options);
  // The store the child runs on: options' Store, or the home's SQLite file.
  store::TDBSettings StoreSettings() const;
  void Launch();  // --headless, waiting for the port it prints

  TServerChildOptions options_;
  std::filesystem::path home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

struct TProcFigures {
  long RssKb = -1;  // VmRSS
  long HwmKb = -1;  // VmHWM, the peak
  long Threads = -1;
  long Fds = -1;
  double CpuSeconds = 0;  // user + system so far
  // Bytes of the page cache the process dirtied (counted once per page until it is written
  // back), and of those the ones dropped unwritten because their file was deleted or cut.
  long long WriteBytes = -1;
  long long CancelledWriteBytes = -1;
};

// Zeros and -1 when the process cannot be read.
TProcFigures ReadProcFigures(pid_t pid);

// The 1-minute load average of the machine.
double LoadAverage();

// Soft limit up to `wanted` descriptors: the hard limit is raised too when the process may
// (root); otherwise the soft limit goes to the hard one. Returns the soft limit in force.
long RaiseFileLimit(long wanted);

}  // namespace talvenor::load
