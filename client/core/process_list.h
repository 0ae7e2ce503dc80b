#pragma once
// The programs the client started and still watches (RunCommandList): the launcher adds
// each one it starts; the sweep drops those that ended; the lock watch closes those whose
// IB is locked. Closing is SIGTERM, then SIGKILL when the program is still there after the
// grace period. UI thread only.

#include <chrono>
#include <cstddef>
#include <vector>

#include "common/domain.h"
#include "platform/process_watch.h"

namespace talvenor::client {

class TProcessList {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TProcessList(std::chrono::milliseconds grace = std::chrono::seconds(10))
      : grace_(grace) {}

  // Takes a started program; `cmd.Handle` is its process id. False (nothing added) when the
  // process has ended already.
  bool Add(TRunCommand cmd);

  size_t size() const { return list_.size(); }
  const TRunCommand& operator[](size_t i) const { return list_[i].Command; }

  // Drops the records of programs that have ended, from the last to the first; also ends
  // the closing programs whose grace is over.
  void Sweep(TClock::time_point now = TClock::now());

  // Asks program `i` to end (SIGTERM) and removes it from the list at once; it is killed at
  // a later sweep if it outlives the grace period.
  void Close(size_t i, TClock::time_point now = TClock::now());

  // Programs asked to end that have not ended yet.
  size_t Closing() const { return closing_.size(); }

 private:
  struct TEntry {
    TRunCommand Command;
    platform::TWatchedProcess Process;
    TClock::time_point KillAt{};
  };
  std::chrono::milliseconds grace_;
  std::vector<TEntry> list_;
  std::vector<TEntry> closing_;
};

}  // namespace talvenor::client
