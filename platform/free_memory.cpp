#include "platform/free_memory.h"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talvenor::platform {

namespace {

size_t HeldFree() {
#if defined(__GLIBC__)
  const struct mallinfo2 m = mallinfo2();
  return m.fordblks;  // free bytes inside the arenas (mapped blocks are given back at once)
#else
  return 0;
#endif
}

}  // namespace

TFreeMemoryReturn::TFreeMemoryReturn(std::chrono::milliseconds period, size_t above)
    : period_(period), above_(above), thread_([this] { Run(); }) {}

TFreeMemoryReturn::~TFreeMemoryReturn() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

size_t TFreeMemoryReturn::ReturnNow() {
  const size_t held = HeldFree();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  return held;
}

void TFreeMemoryReturn::Run() {
  std::unique_lock lock(mu_);
  while (!cv_.wait_for(lock, period_, [this] { return stopping_; })) {
    lock.unlock();
    if (HeldFree() > above_) ReturnNow();
    lock.lock();
  }
}

}  // namespace talvenor::platform
