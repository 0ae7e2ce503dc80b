#pragma once
// The audit trail's retention: a thread of its own that deletes the rows older than
// `[Settings] AuditDays` at the server's start and then once a day. With 0 days nothing is
// deleted and no thread runs.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "server/store/store_log.h"

namespace talvenor {

namespace store {
class TEngine;
}

class TAuditSweep {
 public:
  TAuditSweep(std::shared_ptr<store::TEngine> engine, int days, store::TStoreLog log,
              std::chrono::milliseconds every = std::chrono::hours(24));
  ~TAuditSweep();  // stops the thread and waits for a sweep under way
  TAuditSweep(const TAuditSweep&) = delete;
  TAuditSweep& operator=(const TAuditSweep&) = delete;

  // One sweep now, on the caller's thread; returns the rows deleted.
  int64_t SweepNow() const;

 private:
  void Run();

  const std::shared_ptr<store::TEngine> engine_;
  const int days_;
  const store::TStoreLog log_;
  const std::chrono::milliseconds every_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace talvenor
