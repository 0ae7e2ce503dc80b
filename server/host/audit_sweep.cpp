#include "server/host/audit_sweep.h"

#include "server/store/engine.h"
#include "server/store/store_error_text.h"

namespace talvenor {

TAuditSweep::TAuditSweep(std::shared_ptr<store::TEngine> engine, int days, store::TStoreLog log,
                         std::chrono::milliseconds every)
    : engine_(std::move(engine)), days_(days), log_(std::move(log)), every_(every) {
  if (days_ > 0 && engine_) thread_ = std::thread([this] { Run(); });
}

TAuditSweep::~TAuditSweep() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int64_t TAuditSweep::SweepNow() const {
  if (days_ <= 0 || !engine_) return 0;
  try {
    const int64_t n = engine_->Audit().Sweep(days_);
    if (n > 0 && log_)
      log_("Журнал действий: удалено записей старше " + std::to_string(days_) + " дн.: " +
           std::to_string(n));
    return n;
  } catch (const std::exception& e) {
    // Kept for the next day: the rows only wait longer.
    if (log_) log_("Журнал действий не очищен: " + store::StoreErrorText(e));
    return 0;
  }
}

void TAuditSweep::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    lock.unlock();
    SweepNow();
    lock.lock();
    cv_.wait_for(lock, every_, [this] { return stop_; });
  }
}

}  // namespace talvenor
