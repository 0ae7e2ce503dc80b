#include "net/http_server.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include <boost/asio/post.hpp>
#include <boost/core/demangle.hpp>

#include "net/detail/server_connection.h"

namespace talvenor::net {

namespace detail {

THttpHandler* TServerCore::Find(const std::string& path) const {
  for (const auto& [p, h] : Exact)
    if (p == path) return h.get();
  for (const auto& [p, h] : Prefix)
    if (path.compare(0, p.size(), p) == 0) return h.get();
  return nullptr;
}

void TServerCore::PostEvent(TTask task) {
  if (Executor) Executor(std::move(task));
}

void TServerCore::ReportException(const std::exception& e) {
  ReportException(boost::core::demangle(typeid(e).name()), e.what());
}

void TServerCore::ReportException(const std::string& class_name, const std::string& message) {
  if (auto fn = Events.OnException)
    PostEvent([fn, class_name, message] { fn(class_name, message); });
}

void TServerCore::Add(const std::shared_ptr<TServerConnection>& c) {
  std::lock_guard lock(mu_);
  live_.emplace(c.get(), c);
}

void TServerCore::Remove(TServerConnection* c) {
  std::lock_guard lock(mu_);
  live_.erase(c);
}

std::vector<std::shared_ptr<TServerConnection>> TServerCore::Live() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<TServerConnection>> out;
  for (auto& [p, w] : live_)
    if (auto c = w.lock()) out.push_back(std::move(c));
  return out;
}

void TServerCore::Run(std::vector<asio::io_context*> contexts, tcp::acceptor& acceptor) {
  contexts_ = std::move(contexts);
  acceptor_ = &acceptor;
  retry_ = std::make_unique<asio::steady_timer>(acceptor.get_executor());
  Accept();
}

void TServerCore::Halt() {
  retry_.reset();
  acceptor_ = nullptr;
}

void TServerCore::Accept() {
  auto strand = MakeConnectionStrand(*contexts_[next_++ % contexts_.size()]);
  acceptor_->async_accept(
      strand, [self = shared_from_this(), strand](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
          // Running out of descriptors or a connection reset before it was taken passes; the
          // listener goes on after a short pause.
          if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
              ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
              ec == asio::error::connection_reset || ec == asio::error::try_again) {
            self->retry_->expires_after(std::chrono::milliseconds(100));
            self->retry_->async_wait([self](error_code e) {
              if (!e) self->Accept();
            });
            return;
          }
          if (auto fn = self->Events.OnListenLost) self->PostEvent(fn);
          return;
        }
        if (self->ConnectionCount.load() >= self->Options.MaxConnections) {
          error_code ignored;
          socket.close(ignored);
        } else {
          auto conn = std::make_shared<TServerConnection>(self, strand, std::move(socket));
          self->Add(conn);
          asio::post(strand, [conn] { conn->Start(); });
        }
        self->Accept();
      });
}

}  // namespace detail

THttpServer::THttpServer(TServerOptions options, TExecutor events_executor, TListenerEvents events)
    : options_(std::move(options)),
      executor_(std::move(events_executor)),
      events_(std::move(events)) {}

THttpServer::~THttpServer() {
  Stop();
}

void THttpServer::Handle(std::string path, std::shared_ptr<THttpHandler> handler, bool prefix) {
  auto& list = prefix ? prefix_ : exact_;
  for (auto& [p, h] : list)
    if (p == path) {
      h = std::move(handler);
      return;
    }
  list.emplace_back(std::move(path), std::move(handler));
}

// The I/O context, its threads, the workers and the acceptor of one run of the listener.
struct THttpServer::TRun {
  // One context per I/O thread: a connection stays on its thread, so its steps never wait
  // for another thread to be woken.
  std::vector<std::unique_ptr<TIoThreads>> Io;
  std::unique_ptr<TIoThreads> Workers;
  std::unique_ptr<detail::tcp::acceptor> Acceptor;
  uint16_t Port = 0;

  bool InPool() const {
    return Workers->InPool() ||
           std::any_of(Io.begin(), Io.end(), [](const auto& io) { return io->InPool(); });
  }
  void StopThreads() {
    for (auto& io : Io) io->Stop();
    Workers->Stop();
  }
};

bool THttpServer::Start(std::string* error) {
  if (core_) return true;
  auto core = std::make_shared<detail::TServerCore>();
  core->Options = options_;
  core->Executor = executor_;
  core->Events = events_;
  core->Exact = exact_;
  core->Prefix = prefix_;
  core->Budget = std::make_shared<TBodyBudget>(std::max<size_t>(options_.BodyBudgetBytes, 1),
                                               options_.SmallBodyBytes);
  std::sort(core->Prefix.begin(), core->Prefix.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    if (auto fn = events_.OnListenError; fn && executor_) executor_([fn, text] { fn(text); });
    return false;
  };
  try {
    if (options_.Tls.Enabled) core->Ssl = detail::MakeServerContext(options_.Tls);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  auto run_holder = std::make_unique<TRun>();
  TRun& run = *run_holder;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  for (int i = 0, n = options_.IoThreads > 0 ? options_.IoThreads : cores; i < n; ++i)
    run.Io.push_back(std::make_unique<TIoThreads>(1));
  run.Workers = std::make_unique<TIoThreads>(std::max(options_.WorkerThreads, 1));
  run.Acceptor = std::make_unique<detail::tcp::acceptor>(run.Io.front()->Context());
  detail::error_code ec;
  const auto address = boost::asio::ip::make_address(options_.Address, ec);
  if (ec) return fail("invalid listen address \"" + options_.Address + "\"");
  const detail::tcp::endpoint ep(address, options_.Port);
  auto& acc = *run.Acceptor;
  acc.open(ep.protocol(), ec);
  if (!ec) acc.set_option(detail::tcp::acceptor::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    run.Acceptor.reset();
    run.StopThreads();
    return fail("cannot listen on " + options_.Address + ":" + std::to_string(options_.Port) +
                ": " + ec.message());
  }
  run.Port = acc.local_endpoint(ec).port();
  boost::asio::io_context& first = run.Io.front()->Context();
  for (auto& [p, h] : core->Exact) h->Started(first, run.Workers->Executor());
  for (auto& [p, h] : core->Prefix) h->Started(first, run.Workers->Executor());
  std::vector<boost::asio::io_context*> contexts;
  for (auto& io : run.Io) contexts.push_back(&io->Context());
  // Accepting starts on the first I/O thread, like everything else on the acceptor.
  boost::asio::post(first, [core, contexts, &acc] { core->Run(contexts, acc); });
  run_ = std::move(run_holder);
  core_ = core;
  if (auto fn = events_.OnListenStart; fn && executor_) executor_(fn);
  return true;
}

void THttpServer::Stop() {
  if (!core_) return;
  if (run_->InPool()) throw std::logic_error("THttpServer::Stop called from a thread of the listener");
  auto run_holder = std::move(run_);
  TRun& run = *run_holder;
  // With the threads gone nothing runs alongside what follows. A worker in a call ends it
  // first (a call that waits for the store or a hash is not cut short).
  run.StopThreads();
  detail::error_code ec;
  run.Acceptor->close(ec);
  for (auto& conn : core_->Live()) conn->Shutdown();
  for (auto& [p, h] : core_->Exact) h->Stopped();
  for (auto& [p, h] : core_->Prefix) h->Stopped();
  core_->Halt();
  run.Acceptor.reset();
  // Drop the work that never ran, and the connections it held: the calls first (their
  // exchanges post to the connections' strands), then the I/O context.
  run.Workers.reset();
  run.Io.clear();
  const uint64_t in = core_->BytesIn.load(), out = core_->BytesOut.load();
  if (auto fn = events_.OnListenStop; fn && executor_) executor_([fn, in, out] { fn(in, out); });
  core_.reset();
}

bool THttpServer::Listening() const {
  return core_ != nullptr;
}

uint16_t THttpServer::Port() const {
  return run_ ? run_->Port : 0;
}

uint64_t THttpServer::BytesIn() const {
  return core_ ? core_->BytesIn.load() : 0;
}
uint64_t THttpServer::BytesOut() const {
  return core_ ? core_->BytesOut.load() : 0;
}
size_t THttpServer::Connections() const {
  return core_ ? core_->ConnectionCount.load() : 0;
}

size_t THttpServer::BodyBytesHeld() const {
  return core_ ? core_->Budget->Held() : 0;
}

size_t THttpServer::BodyBytesPeak() const {
  return core_ ? core_->Budget->Peak() : 0;
}

size_t THttpServer::BodiesWaiting() const {
  return core_ ? core_->Budget->Waiting() : 0;
}

}  // namespace talvenor::net
