#pragma once
// The executor that hands tasks to the thread of a Qt object (the UI thread for a widget or
// the application), for the listener events and for results of work done elsewhere.

#include "net/executor.h"

class QObject;

namespace talvenor {

// Tasks run later, one at a time, on `context`'s thread; any thread may post. The context
// must outlive every thread that posts; tasks still queued when it is destroyed are dropped
// with its events.
net::TExecutor UiExecutor(QObject* context);

}  // namespace talvenor
