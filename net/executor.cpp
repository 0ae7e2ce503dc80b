#include "net/executor.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace talvenor::net {

TExecutor StrandExecutor(const boost::asio::any_io_executor& ex) {
  auto strand = boost::asio::make_strand(ex);
  return [strand](TTask task) { boost::asio::post(strand, std::move(task)); };
}

TExecutor InlineExecutor() {
  return [](TTask task) { task(); };
}

}  // namespace talvenor::net
