#include "client/core/ui_executor.h"

#include <QMetaObject>

namespace talvenor::client {

TUiExecutor::TUiExecutor(QObject* target) : state_(std::make_shared<TState>()) {
  state_->Target = target;
}

net::TExecutor TUiExecutor::Executor() const {
  return [state = state_](net::TTask task) {
    // Under the lock, so that Detach() cannot let the target go while a task is posted.
    std::lock_guard lock(state->Mu);
    if (state->Target)
      QMetaObject::invokeMethod(state->Target, std::move(task), Qt::QueuedConnection);
  };
}

void TUiExecutor::Detach() {
  std::lock_guard lock(state_->Mu);
  state_->Target = nullptr;
}

}  // namespace talvenor::client
