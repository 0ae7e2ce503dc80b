#include "server/host/window/ui_executor.h"

#include <QMetaObject>
#include <QObject>

namespace talvenor {

net::TExecutor UiExecutor(QObject* context) {
  return [context](net::TTask task) {
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace talvenor
