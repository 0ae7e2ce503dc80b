#include "platform/process_watch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

// The header of glibc 2.36 lacks the C linkage block.
extern "C" {
#include <sys/pidfd.h>
}

namespace talvenor::platform {

TWatchedProcess::TWatchedProcess(pid_t pid) : pid_(pid) {
  fd_ = pidfd_open(pid, 0);
  if (fd_ < 0)
    throw std::system_error(errno, std::generic_category(),
                            "cannot watch process " + std::to_string(pid));
}

TWatchedProcess::~TWatchedProcess() {
  Close();
}

TWatchedProcess::TWatchedProcess(TWatchedProcess&& o) noexcept
    : pid_(o.pid_), fd_(std::exchange(o.fd_, -1)), ended_(o.ended_) {}

TWatchedProcess& TWatchedProcess::operator=(TWatchedProcess&& o) noexcept {
  if (this != &o) {
    Close();
    pid_ = o.pid_;
    fd_ = std::exchange(o.fd_, -1);
    ended_ = o.ended_;
  }
  return *this;
}

void TWatchedProcess::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TWatchedProcess::Running() {
  if (ended_ || fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return true;  // not readable yet: still running (an error says nothing new)
  ended_ = true;
  // Reaps our own child through the handle; a process that is not our child gives ECHILD,
  // and its parent reaps it.
  siginfo_t info{};
  while (::waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) < 0 &&
         errno == EINTR) {
  }
  return false;
}

bool TWatchedProcess::Signal(int sig) {
  if (!Running()) return false;
  return pidfd_send_signal(fd_, sig, nullptr, 0) == 0;
}

}  // namespace talvenor::platform
