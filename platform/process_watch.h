#pragma once
// A process that this program watches and may end: the 1C sessions the client started.
// The process is held by a pidfd, so a process id that the system hands to a new process
// after the old one ended never points the watch (or a signal) at a stranger. Not
// thread-safe; the client keeps its watched processes on the UI thread.

#include <sys/types.h>

namespace talvenor::platform {

class TWatchedProcess {
 public:
  // Opens the process. Throws std::system_error when there is no such process (it may have
  // ended already) or the system has no pidfds.
  explicit TWatchedProcess(pid_t pid);
  // Closes the handle; the process goes on.
  ~TWatchedProcess();
  TWatchedProcess(TWatchedProcess&& o) noexcept;
  TWatchedProcess& operator=(TWatchedProcess&& o) noexcept;
  TWatchedProcess(const TWatchedProcess&) = delete;
  TWatchedProcess& operator=(const TWatchedProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // False once the process has ended. A child of this program is reaped here, so that no
  // zombie stays behind; the handle guarantees the reaped one is this process.
  bool Running();

  // Sends `sig` (SIGTERM, SIGKILL). False when the process has ended.
  bool Signal(int sig);

 private:
  void Close();
  pid_t pid_ = -1;
  int fd_ = -1;
  bool ended_ = false;
};

}  // namespace talvenor::platform
