#pragma once
// Where events and results of the remote-call layer run. An executor is any callable that
// takes a task and runs it later on the thread (or strand) of the caller's choice: an Asio
// strand in tools and tests, the Qt UI thread in the desktop client, e.g.
//   TExecutor ui = [obj](std::function<void()> f) {
//     QMetaObject::invokeMethod(obj, std::move(f), Qt::QueuedConnection);
//   };
// so this layer never depends on the caller's event loop.

#include <functional>

#include <boost/asio/any_io_executor.hpp>

namespace talvenor::net {

using TTask = std::function<void()>;
using TExecutor = std::function<void(TTask)>;

// Tasks run one at a time, in order, on a strand of `ex`.
TExecutor StrandExecutor(const boost::asio::any_io_executor& ex);

// Runs each task at once on the posting thread. Only for callers that synchronise
// themselves (a task may then run on a network thread).
TExecutor InlineExecutor();

}  // namespace talvenor::net
