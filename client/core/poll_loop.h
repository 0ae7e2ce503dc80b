#pragma once
// The one long poll ("GetData") a signed-in client always has outstanding on its second
// connection. Each answer is taken on the network side: the stamp is kept and the next poll
// goes out at once, before the hub applies the pushes, so a slow screen refill never delays
// the next push. The pushes then go to the UI thread.
//
// A poll that comes back empty sooner than `min_gap` is repeated only after that gap: the
// server answers at once, with nothing, a session that is no longer the user's, and a loop
// without a pause would spin. An empty answer on a session other than the one signed in
// (the server restarted and issued a new one) means the sign-in is gone.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "client/core/server_link.h"
#include "common/datetime.h"
#include "common/value.h"

namespace talvenor::client {

class TPollLoop {
 public:
  struct THandlers {
    std::function<void(TArray)> OnBatch;            // UI thread
    std::function<void(net::TCallResult)> OnError;  // UI thread; the loop has stopped
    std::function<void()> OnSessionLost;            // UI thread; the loop has stopped
    // Runs a task after a delay, on any thread (the hub uses a UI-thread timer).
    std::function<void(std::chrono::milliseconds, std::function<void()>)> Later;
  };

  // The link must outlive the loop's last answer: the hub ends the link (and with it every
  // network thread) before the loop.
  TPollLoop(TServerLink& link, net::TExecutor ui, THandlers handlers,
            std::chrono::milliseconds min_gap);

  // Starts polling as `user` on the poll session `session` (the one "Login2" signed in),
  // with the stamp 0. Any thread.
  void Start(std::string user, std::string session);
  // No answer of an earlier poll is acted on after this returns. Any thread.
  void Stop();

  // The stamp sent with the next poll.
  TDateTime CheckTime() const;

 private:
  void Send(uint64_t gen);  // under mu_
  void OnAnswer(uint64_t gen, std::chrono::steady_clock::time_point sent,
                const net::TCallResult& r);  // on the poll strand

  TServerLink& link_;
  net::TExecutor ui_;
  THandlers handlers_;
  const std::chrono::milliseconds min_gap_;

  mutable std::mutex mu_;
  uint64_t gen_ = 0;
  std::string user_;
  std::string session_;
  TDateTime check_;
};

}  // namespace talvenor::client
