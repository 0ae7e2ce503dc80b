#pragma once
// The one thread that talks to the directory for a window: it owns the signed-in session
// and runs the window's reads in the order they were asked, so that the window's thread
// never waits on the network. Results go back through `post` (the window's thread). A
// worker destroyed while a read is under way lets that read finish on its own and drops
// its result; nothing waits for the network at close.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "client/admin/directory/directory_error.h"
#include "client/admin/directory/ldap_session.h"

namespace talvenor::client::directory {

class TDirectoryReader;

class TDirectoryWorker {
 public:
  using TPost = std::function<void(std::function<void()>)>;
  // `page_size`: objects per answer of the reader.
  TDirectoryWorker(TPost post, int page_size = 500);
  ~TDirectoryWorker();
  TDirectoryWorker(const TDirectoryWorker&) = delete;
  TDirectoryWorker& operator=(const TDirectoryWorker&) = delete;

  // Runs `job` on the worker's thread with a reader signed in with `settings` (a new
  // session when they differ from the last one's, or after a failure that lost it); then
  // `done` on the posting thread with the failure, if any.
  void Read(TBindSettings settings, std::function<void(TDirectoryReader&)> job,
            std::function<void(const std::optional<TDirectoryError>& error)> done);

 private:
  struct TState;
  std::shared_ptr<TState> state_;
  std::thread thread_;
};

}  // namespace talvenor::client::directory
