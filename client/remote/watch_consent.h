#pragma once
// Whether an administrator's request to watch this desktop is let in at once or waits for
// the user's answer, by the server's word (TSupportConsent): with "ask" the user is asked on
// the UI thread; a yes admits the administrator, a no is reported to him. One question per
// administrator at a time; a request while it is open waits for the same answer.
//
// Threads: Query on the portal's receive strand (the host's access query); the answer from
// the UI thread; SetMode from any.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/domain.h"
#include "net/executor.h"

namespace talvenor::remote {

class TWatchConsent : public std::enable_shared_from_this<TWatchConsent> {
 public:
  // Shows the question; `answer` is to be called once, on the UI thread.
  using TAsk = std::function<void(const std::string& viewer, std::function<void(bool)> answer)>;
  using TAct = std::function<void(const std::string& viewer)>;

  // `ui` runs `ask`; without `ask` an "ask" request is refused (nobody could answer).
  TWatchConsent(net::TExecutor ui, TAsk ask, TAct admit, TAct refuse);

  void SetMode(TSupportConsent mode);
  TSupportConsent Mode() const;
  // True to let the viewer in now; false while the user is asked.
  bool Query(const std::string& viewer);

 private:
  void Answered(const std::string& viewer, bool yes);

  const net::TExecutor ui_;
  const TAsk ask_;
  const TAct admit_, refuse_;
  mutable std::mutex mu_;
  TSupportConsent mode_ = TSupportConsent::Notify;
  std::set<std::string> asking_;  // upper-cased viewers with a question open
};

}  // namespace talvenor::remote
