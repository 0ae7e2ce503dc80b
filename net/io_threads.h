#pragma once
// An Asio I/O context with its own threads: the server's worker pool, or the network
// threads of a client program.

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace talvenor::net {

class TIoThreads {
 public:
  explicit TIoThreads(int threads = 1);
  ~TIoThreads();  // Stop()
  TIoThreads(const TIoThreads&) = delete;
  TIoThreads& operator=(const TIoThreads&) = delete;

  boost::asio::io_context& Context() { return *context_; }
  boost::asio::any_io_executor Executor() { return context_->get_executor(); }
  // Lets the threads end once no work is left and waits for them. A thread of the pool
  // must not call it.
  void Join();
  // Ends the threads at once (pending handlers are dropped) and waits for them.
  void Stop();
  bool InPool() const;

 private:
  std::unique_ptr<boost::asio::io_context> context_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace talvenor::net
