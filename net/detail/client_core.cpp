#include "net/detail/client_core.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "common/text.h"

namespace talvenor::net::detail {

namespace {

// Free room in the read buffer while a large body comes, and what an idle one keeps.
constexpr size_t kBodyReadRoom = 64 * 1024;
constexpr size_t kIdleBufferBytes = 4 * 1024;

std::string Describe(const error_code& ec) {
  return ec.message();
}

}  // namespace

TClientCore::TClientCore(asio::any_io_executor io, TExecutor events, TClientOptions options)
    : io_(io),
      strand_(asio::make_strand(io)),
      events_exec_(std::move(events)),
      shared_opts_(options),
      opts_(std::move(options)),
      resolver_(strand_),
      timer_(strand_),
      retry_(strand_) {
  pins_ = opts_.Pins ? opts_.Pins : std::make_shared<TMemoryPinStore>();
}

void TClientCore::PostEvent(TTask task) {
  if (dead_.load() || !events_exec_ || !task) return;
  events_exec_([w = weak_from_this(), task = std::move(task)] {
    auto self = w.lock();
    if (!self || self->dead_.load()) return;
    task();
  });
}

void TClientCore::Enqueue(std::shared_ptr<TClientRequest> r) {
  pending_.fetch_add(1);
  asio::post(strand_, [self = shared_from_this(), r = std::move(r)]() mutable {
    if (self->dead_.load()) return;
    self->queue_.push_back(std::move(r));
    self->Pump();
  });
}

void TClientCore::PushFront(std::shared_ptr<TClientRequest> r) {
  pending_.fetch_add(1);
  queue_.push_front(std::move(r));
}

std::vector<std::shared_ptr<TClientRequest>> TClientCore::Take(const void* owner) {
  std::vector<std::shared_ptr<TClientRequest>> out;
  for (auto it = queue_.begin(); it != queue_.end();) {
    if ((*it)->Owner == owner) {
      out.push_back(std::move(*it));
      it = queue_.erase(it);
      pending_.fetch_sub(1);
    } else {
      ++it;
    }
  }
  return out;
}

void TClientCore::Drop(const void* owner) {
  asio::post(strand_, [self = shared_from_this(), owner] { self->Take(owner); });
}

void TClientCore::Connect() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->dead_.load()) return;
    self->want_connect_ = true;
    if (self->state_ == TState::Idle) {
      self->retry_.cancel();
      self->retry_pending_ = false;
      self->StartConnect();
    }
  });
}

void TClientCore::Disconnect() {
  asio::post(strand_, [self = shared_from_this()] {
    self->want_connect_ = false;
    self->retry_.cancel();
    self->retry_pending_ = false;
    const bool was = self->state_ == TState::Connected;
    if (self->current_) {
      self->current_.reset();
      self->pending_.fetch_sub(1);
    }
    self->CloseConn();
    if (was)
      if (auto fn = self->events_.OnDisconnect) self->PostEvent(fn);
  });
}

void TClientCore::Shutdown() {
  dead_.store(true);
  asio::post(strand_, [self = shared_from_this()] {
    self->queue_.clear();
    self->current_.reset();
    self->pending_.store(0);
    self->retry_.cancel();
    self->resolver_.cancel();
    self->CloseConn();
  });
}

void TClientCore::Configure(TClientOptions options) {
  {
    std::lock_guard lock(opts_mu_);
    shared_opts_ = options;
  }
  asio::post(strand_, [self = shared_from_this(), o = std::move(options)]() mutable {
    const bool moved =
        o.Host != self->opts_.Host || o.Port != self->opts_.Port || o.Tls != self->opts_.Tls;
    if (moved && self->state_ != TState::Idle) {
      if (self->current_) {
        self->current_.reset();
        self->pending_.fetch_sub(1);
      }
      self->CloseConn();
    }
    self->opts_ = std::move(o);
    self->pins_ = self->opts_.Pins ? self->opts_.Pins : self->pins_;
    self->Pump();
  });
}

TClientOptions TClientCore::Options() const {
  std::lock_guard lock(opts_mu_);
  return shared_opts_;
}

std::string TClientCore::ServerName() const {
  return LowerCase(opts_.Host) + ":" + std::to_string(opts_.Port);
}

void TClientCore::Pump() {
  if (dead_.load() || current_ || queue_.empty()) return;
  if (state_ == TState::Connected) return Send();
  if (state_ == TState::Idle && !retry_pending_ && (opts_.AutoConnect || want_connect_))
    StartConnect();
}

void TClientCore::Arm(const TConnRef& c, std::chrono::milliseconds d) {
  timer_.expires_after(d);
  timer_.async_wait([self = shared_from_this(), c](error_code ec) {
    if (ec || self->Stale(c)) return;
    c->TimedOut = true;
    self->resolver_.cancel();
    c->Stream.Close();
  });
}

void TClientCore::StartConnect() {
  state_ = TState::Connecting;
  auto c = std::make_shared<TConn>(strand_);
  c->Gen = ++gen_;
  conn_ = c;
  Arm(c, opts_.ConnectTimeout);
  resolver_.async_resolve(
      opts_.Host, std::to_string(opts_.Port),
      [self = shared_from_this(), c](error_code ec, tcp::resolver::results_type results) {
        if (self->Stale(c)) return;
        if (ec)
          return self->ConnectFailed(c, c->TimedOut ? "connection timed out" : Describe(ec), false);
        asio::async_connect(c->Stream.Socket(), results,
                            [self, c](error_code ec2, const tcp::endpoint&) {
                              if (self->Stale(c)) return;
                              if (ec2)
                                return self->ConnectFailed(
                                    c, c->TimedOut ? "connection timed out" : Describe(ec2), false);
                              self->OnTcp(c);
                            });
      });
}

void TClientCore::OnTcp(const TConnRef& c) {
  error_code ec;
  c->Stream.Socket().set_option(tcp::no_delay(true), ec);
  if (!opts_.Tls) return Established(c);
  try {
    if (!ssl_) ssl_ = MakeClientContext();
  } catch (const std::exception& e) {
    return ConnectFailed(c, e.what(), true);
  }
  error_code addr_ec;
  asio::ip::make_address(opts_.Host, addr_ec);
  if (!c->Stream.UseTls(ssl_.get(), false, addr_ec ? opts_.Host : std::string()))
    return ConnectFailed(c, "cannot start TLS", true);
  if (opts_.Sessions) {
    if (SSL_SESSION* kept = opts_.Sessions->Get(ServerName())) {
      SSL_set_session(c->Stream.Ssl(), kept);
      SSL_SESSION_free(kept);
    }
  }
  c->Stream.async_handshake([self = shared_from_this(), c](error_code ec2, size_t) {
    if (self->Stale(c)) return;
    if (ec2)
      return self->ConnectFailed(
          c, c->TimedOut ? "TLS handshake timed out" : "TLS handshake failed: " + Describe(ec2),
          false);
    self->OnHandshake(c);
  });
}

void TClientCore::OnHandshake(const TConnRef& c) {
  const std::string server = ServerName();
  if (opts_.Sessions) opts_.Sessions->CountHandshake(SSL_session_reused(c->Stream.Ssl()) == 1);
  const std::string seen = PeerFingerprint(c->Stream.Ssl());
  const std::string pinned = pins_->Find(server);
  if (pinned.empty()) {
    if (opts_.FirstContact == TFirstContact::Refuse)
      return ConnectFailed(c,
                           "Сертификат сервера " + server +
                               " не известен, соединение отклонено (отпечаток SHA-256 " + seen +
                               ").",
                           true);
    pins_->Save(server, seen);
  } else if (pinned != seen) {
    return ConnectFailed(c,
                         "Сертификат сервера " + server +
                             " изменился, соединение отклонено (ожидался отпечаток SHA-256 " +
                             pinned + ", получен " + seen + ").",
                         true);
  }
  Established(c);
}

void TClientCore::Established(const TConnRef& c) {
  timer_.cancel();
  state_ = TState::Connected;
  connected_.store(true);
  want_connect_ = true;
  if (auto fn = events_.OnConnect) PostEvent(fn);
  if (!current_ && queue_.empty()) Watch();
  (void)c;
  Pump();
}

void TClientCore::ConnectFailed(const TConnRef& c, std::string text, bool final) {
  (void)c;
  CloseConn();
  if (auto fn = events_.OnConnectFail) PostEvent([fn, text] { fn(text); });
  // Each failed attempt uses up one re-send of every waiting request.
  std::deque<std::shared_ptr<TClientRequest>> keep;
  std::vector<std::shared_ptr<TClientRequest>> give_up;
  for (auto& r : queue_) {
    if (!final && r->ResendsLeft > 0) {
      --r->ResendsLeft;
      keep.push_back(std::move(r));
    } else {
      give_up.push_back(std::move(r));
    }
  }
  queue_.swap(keep);
  for (auto& r : give_up) Abort(r, text);
  if (!opts_.Reconnect) want_connect_ = false;
  if (!queue_.empty() && opts_.Reconnect && !dead_.load()) {
    retry_pending_ = true;
    retry_.expires_after(opts_.ReconnectDelay);
    retry_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec) return;
      self->retry_pending_ = false;
      self->Pump();
    });
  }
}

void TClientCore::Send() {
  current_ = std::move(queue_.front());
  queue_.pop_front();
  // An automatic login goes before the call that needs it.
  while (auto first = current_->Before()) {
    queue_.push_front(std::move(current_));
    current_ = std::move(first);
    pending_.fetch_add(1);
  }
  auto c = conn_;
  c->Request = {};
  c->Request.method(http::verb::post);
  c->Request.version(11);
  c->Request.set(http::field::host, opts_.Host + ":" + std::to_string(opts_.Port));
  c->Request.set(http::field::user_agent, "Talvenor");
  current_->Build(c->Request);
  c->Request.keep_alive(true);
  c->Request.prepare_payload();
  Arm(c, opts_.ResponseTimeout);
  c->WantResponse = true;
  c->WriteDone = false;
  http::async_write(c->Stream, c->Request, [self = shared_from_this(), c](error_code ec, size_t) {
    if (self->Stale(c)) return;
    if (ec) return self->Lost(c, c->TimedOut ? "no response in time" : Describe(ec));
    c->Request.body().clear();
    c->Request.body().shrink_to_fit();
    c->WriteDone = true;
    // A read posted while idle goes on serving; it starts the response read itself.
    if (!c->Watching) self->ReadResponse(c);
  });
}

void TClientCore::ReadResponse(const TConnRef& c) {
  c->Parser.emplace();
  c->Parser->header_limit(
      static_cast<uint32_t>(std::min<size_t>(opts_.MaxHeaderBytes, UINT32_MAX)));
  c->Parser->body_limit(opts_.MaxResponseBytes);
  http::async_read_header(
      c->Stream, c->Buffer, *c->Parser, [self = shared_from_this(), c](error_code ec, size_t) {
        if (self->Stale(c)) return;
        if (ec) return self->OnResponse(c, ec);
        // Beast reads as much as the buffer has room for: a large body read in pieces of a
        // few hundred bytes would cost a round through the I/O context each. The room is
        // given back once the response is in.
        const auto left = c->Parser->content_length_remaining();
        if (c->Parser->chunked() || (left && *left > kIdleBufferBytes))
          c->Buffer.reserve(c->Buffer.size() + kBodyReadRoom);
        http::async_read(c->Stream, c->Buffer, *c->Parser,
                         [self, c](error_code ec, size_t) {
                           if (self->Stale(c)) return;
                           self->OnResponse(c, ec);
                         });
      });
}

void TClientCore::OnResponse(const TConnRef& c, error_code ec) {
  if (ec == http::error::body_limit || ec == http::error::header_limit) {
    // Not a transport failure: sending it again would bring the same answer.
    auto r = std::move(current_);
    current_.reset();
    CloseConn();
    Abort(r, ec == http::error::body_limit ? "the response is larger than " +
                                                 std::to_string(opts_.MaxResponseBytes) + " bytes"
                                           : "the response header is too large");
    return Pump();
  }
  if (ec) return Lost(c, c->TimedOut ? "no response in time" : Describe(ec));
  timer_.cancel();
  KeepSession(*c);
  TClientResponse out;
  out.Answered = true;
  out.Response = c->Parser->release();
  c->Parser.reset();
  if (c->Buffer.size() == 0 && c->Buffer.capacity() > kIdleBufferBytes) c->Buffer.shrink_to_fit();
  c->WantResponse = false;
  const bool keep = out.Response.keep_alive();
  auto r = std::move(current_);
  current_.reset();
  pending_.fetch_sub(1);
  if (!keep) CloseConn();
  r->Done(out);
  if (keep && queue_.empty()) Watch();
  Pump();
}

void TClientCore::KeepSession(TConn& c) {
  // A TLS 1.3 server's ticket comes after the handshake, read with the first response.
  if (!opts_.Sessions || c.SessionKept || !c.Stream.Ssl()) return;
  SSL_SESSION* s = SSL_get1_session(c.Stream.Ssl());
  if (s && SSL_SESSION_is_resumable(s)) {
    opts_.Sessions->Put(ServerName(), s);
    c.SessionKept = true;
  }
  if (s) SSL_SESSION_free(s);
}

void TClientCore::Watch() {
  auto c = conn_;
  if (!c || c->Watching || state_ != TState::Connected) return;
  c->Watching = true;
  c->Stream.async_read_some(
      c->Buffer.prepare(512),
      [self = shared_from_this(), c](error_code ec, size_t n) { self->OnWatch(c, ec, n); });
}

void TClientCore::OnWatch(const TConnRef& c, error_code ec, size_t n) {
  c->Watching = false;
  if (Stale(c)) return;
  if (ec) return Lost(c, c->TimedOut ? "no response in time" : Describe(ec));
  c->Buffer.commit(n);
  if (!c->WantResponse) return Lost(c, "the server sent data without a request");
  // Before the write has finished the bytes wait in the buffer for the response read.
  if (c->WriteDone) ReadResponse(c);
}

void TClientCore::Lost(const TConnRef& c, std::string text) {
  (void)c;
  CloseConn();
  if (auto fn = events_.OnConnectLost) PostEvent(fn);
  if (current_) {
    auto r = std::move(current_);
    current_.reset();
    if (r->ResendsLeft > 0) {
      --r->ResendsLeft;
      queue_.push_front(std::move(r));
    } else {
      Abort(r, text);
    }
  }
  if (!opts_.Reconnect) want_connect_ = false;
  Pump();
}

void TClientCore::CloseConn() {
  if (conn_) {
    conn_->Stream.Close();
    conn_.reset();
  }
  ++gen_;
  timer_.cancel();
  state_ = TState::Idle;
  connected_.store(false);
}

void TClientCore::Abort(const std::shared_ptr<TClientRequest>& r, const std::string& text) {
  pending_.fetch_sub(1);
  TClientResponse out;
  out.Error = text;
  r->Done(out);
  if (auto fn = events_.OnResponseAbort) PostEvent([fn, text] { fn(text); });
}

}  // namespace talvenor::net::detail
