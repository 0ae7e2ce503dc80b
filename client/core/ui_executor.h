#pragma once
// Hands the tasks of the network threads to the thread of a QObject: the hub's events and
// results run on the UI thread this way. Posting is safe from any thread; after Detach()
// (and so after destruction) nothing more is posted, and tasks still queued are dropped
// with their target when it is deleted.

#include <QObject>

#include <memory>
#include <mutex>

#include "net/executor.h"

namespace talvenor::client {

class TUiExecutor {
 public:
  explicit TUiExecutor(QObject* target);
  ~TUiExecutor() { Detach(); }
  TUiExecutor(const TUiExecutor&) = delete;
  TUiExecutor& operator=(const TUiExecutor&) = delete;

  net::TExecutor Executor() const;
  void Detach();

 private:
  struct TState {
    std::mutex Mu;
    QObject* Target = nullptr;
  };
  std::shared_ptr<TState> state_;
};

}  // namespace talvenor::client
