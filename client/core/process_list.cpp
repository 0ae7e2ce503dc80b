#include "client/core/process_list.h"

#include <signal.h>

#include <system_error>

namespace talvenor::client {

bool TProcessList::Add(TRunCommand cmd) {
  try {
    platform::TWatchedProcess p(static_cast<pid_t>(cmd.Handle));
    if (!p.Running()) return false;
    list_.push_back({std::move(cmd), std::move(p)});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void TProcessList::Sweep(TClock::time_point now) {
  for (size_t i = list_.size(); i-- > 0;)
    if (!list_[i].Process.Running()) list_.erase(list_.begin() + static_cast<ptrdiff_t>(i));
  for (size_t i = closing_.size(); i-- > 0;) {
    TEntry& e = closing_[i];
    if (!e.Process.Running()) {
      closing_.erase(closing_.begin() + static_cast<ptrdiff_t>(i));
    } else if (now >= e.KillAt) {
      e.Process.Signal(SIGKILL);
      e.KillAt = TClock::time_point::max();  // once; the next sweep sees it gone
    }
  }
}

void TProcessList::Close(size_t i, TClock::time_point now) {
  TEntry e = std::move(list_[i]);
  list_.erase(list_.begin() + static_cast<ptrdiff_t>(i));
  if (!e.Process.Signal(SIGTERM)) return;  // ended already
  e.KillAt = now + grace_;
  closing_.push_back(std::move(e));
}

}  // namespace talvenor::client
