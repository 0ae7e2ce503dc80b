#include "net/io_threads.h"

#include <algorithm>

namespace talvenor::net {

TIoThreads::TIoThreads(int threads)
    : context_(std::make_unique<boost::asio::io_context>(std::max(threads, 1))),
      work_(std::make_unique<
            boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          context_->get_executor())) {
  threads = std::max(threads, 1);
  threads_.reserve(threads);
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_->run(); });
}

TIoThreads::~TIoThreads() {
  Stop();
}

bool TIoThreads::InPool() const {
  const auto me = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(),
                     [&](const std::thread& t) { return t.get_id() == me; });
}

void TIoThreads::Join() {
  work_.reset();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void TIoThreads::Stop() {
  work_.reset();
  context_->stop();
  Join();
}

}  // namespace talvenor::net
