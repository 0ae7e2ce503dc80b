#pragma once
// Gives the heap's free memory back to the system now and then. The programs keep freed
// memory for speed (TuneAllocator keeps up to 64 MiB free at the top of every malloc arena,
// and a busy server has one arena per worker thread or so), so after a burst — a sign-in
// storm, a table edit sent to thousands of clients — a long-running server would hold its
// peak for good. Freed memory is given back only when there is a fair amount of it, so the
// allocator's speed during a burst is not lost.
//
// Runs on a thread of its own from construction to destruction; each look takes every
// arena's lock for a moment (microseconds per megabyte given back). Does nothing where the C
// library has no such call.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace talvenor::platform {

class TFreeMemoryReturn {
 public:
  // Every `period`, gives free memory back when more than `above` bytes of it are held.
  explicit TFreeMemoryReturn(std::chrono::milliseconds period = std::chrono::seconds(10),
                             size_t above = size_t{32} << 20);
  ~TFreeMemoryReturn();
  TFreeMemoryReturn(const TFreeMemoryReturn&) = delete;
  TFreeMemoryReturn& operator=(const TFreeMemoryReturn&) = delete;

  // Gives it back now, whatever the amount; the bytes the heap held free before.
  static size_t ReturnNow();

 private:
  void Run();

  const std::chrono::milliseconds period_;
  const size_t above_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace talvenor::platform
