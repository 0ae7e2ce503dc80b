#include "net/detail/server_connection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/write.hpp>

#include "common/text.h"

namespace talvenor::net::detail {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a request target into its decoded path and its query. A full address
// ("http://host:port/path") loses its scheme and host, as proxies and some clients send it.
bool SplitTarget(std::string_view target, std::string& path, std::string& query) {
  if (!target.empty() && target[0] != '/' && target != "*") {
    const auto scheme = target.find("://");
    if (scheme == std::string_view::npos) return false;
    const auto slash = target.find('/', scheme + 3);
    const auto mark = target.find('?', scheme + 3);
    if (slash == std::string_view::npos || (mark != std::string_view::npos && mark < slash))
      target = mark == std::string_view::npos ? std::string_view("/") : target.substr(mark);
    else
      target = target.substr(slash);
    if (!target.empty() && target[0] == '?') {
      query = std::string(target.substr(1));
      path = "/";
      return true;
    }
  }
  if (const auto hash = target.find('#'); hash != std::string_view::npos)
    target = target.substr(0, hash);
  const auto q = target.find('?');
  query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  const std::string_view raw = target.substr(0, q);
  path.clear();
  path.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      path += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return false;
    const int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return !path.empty();
}

// Only chunked is understood. Any other coding (also one put before chunked, or chunked
// twice) would leave a body read as something it is not, or a body the parser takes for the
// next request; so the request is refused before its body is read.
bool OnlyChunked(const http::request_parser<http::string_body>::value_type& req) {
  bool seen = false;
  for (auto [it, end] = req.equal_range(http::field::transfer_encoding); it != end; ++it) {
    for (const auto& coding : http::token_list(it->value())) {
      if (seen || !boost::beast::iequals(coding, "chunked")) return false;
      seen = true;
    }
  }
  return true;
}

}  // namespace

class TExchangeImpl : public TExchange, public std::enable_shared_from_this<TExchangeImpl> {
 public:
  TExchangeImpl(std::shared_ptr<TServerConnection> conn, http::request<http::string_body> req,
                std::string path, std::string query)
      : conn_(std::move(conn)),
        req_(std::move(req)),
        method_(req_.method_string()),
        path_(std::move(path)),
        query_(std::move(query)) {}

  ~TExchangeImpl() override {
    if (!replied_.load() && !conn_->Closed()) {
      THttpReply r;
      r.Status = 500;
      r.Body = "The request was not answered.";
      Reply(std::move(r));
    }
  }

  const std::string& Method() const override { return method_; }
  const std::string& Path() const override { return path_; }
  const std::string& Query() const override { return query_; }
  std::string Header(std::string_view name) const override {
    auto it = req_.find(boost::beast::string_view(name.data(), name.size()));
    return it == req_.end() ? std::string() : std::string(it->value());
  }
  std::string& Body() override { return req_.body(); }
  bool HoldBodyMemory(size_t bytes) override { return conn_->HoldBodyMemory(bytes); }
  const std::string& Peer() const override { return conn_->Peer(); }

  void Reply(THttpReply reply) override {
    if (replied_.exchange(true)) return;
    if (conn_->Strand().running_in_this_thread()) {
      conn_->SendReply(std::move(reply));
    } else {
      asio::post(conn_->Strand(),
                 [conn = conn_, r = std::move(reply)]() mutable { conn->SendReply(std::move(r)); });
    }
  }
  bool Replied() const override { return replied_.load(); }
  asio::any_io_executor Executor() override { return conn_->Strand(); }
  void OnGone(TTask task) override {
    if (conn_->Strand().running_in_this_thread()) return SetGone(std::move(task));
    asio::post(conn_->Strand(), [self = shared_from_this(), t = std::move(task)]() mutable {
      self->SetGone(std::move(t));
    });
  }

  // On the strand. A client that went before the notice was set is told at once.
  void SetGone(TTask task) {
    if (!conn_->Closed()) {
      on_gone_ = std::move(task);
    } else if (!replied_.load() && task) {
      task();
    }
  }

  // On the strand.
  void FireGone() {
    if (replied_.load()) return;
    if (auto task = std::move(on_gone_)) {
      on_gone_ = nullptr;
      task();
    }
  }

 private:
  std::shared_ptr<TServerConnection> conn_;
  http::request<http::string_body> req_;
  std::string method_, path_, query_;
  std::atomic<bool> replied_{false};
  TTask on_gone_;
};

TServerConnection::TServerConnection(std::shared_ptr<TServerCore> core, TStrand strand,
                                     tcp::socket socket)
    : core_(std::move(core)),
      strand_(std::move(strand)),
      stream_(std::move(socket)),
      timer_(strand_),
      wait_timer_(strand_) {
  error_code ec;
  auto ep = stream_.Socket().remote_endpoint(ec);
  if (!ec) peer_ = ep.address().to_string() + ":" + std::to_string(ep.port());
  stream_.Socket().set_option(tcp::no_delay(true), ec);
  core_->ConnectionCount.fetch_add(1);
}

TServerConnection::~TServerConnection() {
  core_->ConnectionCount.fetch_sub(1);
  core_->Remove(this);
}

// Setting a deadline moves no timer: re-arming a waiting timer cancels its wait, and every
// cancelled wait is a handler run on the strand, two or three per request. The one wait in
// flight ends at the old expiry or earlier and goes on to the deadline in force then.
void TServerConnection::Arm(std::chrono::milliseconds d) {
  deadline_ = std::chrono::steady_clock::now() + d;
  if (timer_waiting_ && timer_.expiry() <= deadline_) return;
  timer_waiting_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this()](error_code ec) { self->OnTimer(ec); });
}

void TServerConnection::Disarm() {
  deadline_ = std::chrono::steady_clock::time_point::max();
}

void TServerConnection::OnTimer(error_code ec) {
  // A wait cancelled to move the expiry closer is not the last one.
  if (ec == asio::error::operation_aborted && timer_waiting_ && state_ != TState::Closed) return;
  timer_waiting_ = false;
  if (ec || state_ == TState::Closed) return;
  if (deadline_ == std::chrono::steady_clock::time_point::max()) return;
  if (std::chrono::steady_clock::now() >= deadline_) return Shutdown();
  timer_waiting_ = true;
  timer_.expires_at(deadline_);
  timer_.async_wait([self = shared_from_this()](error_code ec) { self->OnTimer(ec); });
}

void TServerConnection::Start() {
  if (!core_->Ssl) return DoRead();
  if (!stream_.UseTls(core_->Ssl.get(), true)) return Shutdown();
  Arm(core_->Options.HandshakeTimeout);
  stream_.async_handshake([self = shared_from_this()](error_code ec, size_t) {
    if (ec || self->state_ == TState::Closed) return self->Shutdown();
    self->DoRead();
  });
}

void TServerConnection::DoRead() {
  state_ = TState::Reading;
  parser_.emplace();
  parser_->header_limit(
      static_cast<uint32_t>(std::min<size_t>(core_->Options.MaxHeaderBytes, UINT32_MAX)));
  parser_->body_limit(core_->Options.MaxBodyBytes);
  Arm(core_->Options.ReadTimeout);
  // A read posted while the last reply was pending goes on serving as this one.
  if (!watching_) StartParse();
}

void TServerConnection::StartParse() {
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, size_t n) { self->OnHeader(ec, n); });
}

void TServerConnection::OnHeader(error_code ec, size_t n) {
  if (ec) return OnRead(ec, n);
  core_->BytesIn.fetch_add(n);
  if (state_ == TState::Closed) return;
  if (!OnlyChunked(parser_->get()))
    return Fail(501, "Transfer codings other than chunked are not supported.");
  // The parser makes room for a declared length at once; a chunked body grows as it comes.
  const auto length = parser_->content_length();
  if (length && !HoldForBody(BodyMemory(static_cast<size_t>(*length)))) return;
  ReadBody();
}

// Room kept ahead in a chunked body: more than one read can add to it.
constexpr size_t kChunkedRoom = 256 * 1024;
// Free room in the read buffer while a large body comes (Beast reads as much as the buffer
// has room for, at least 512 bytes): each read is a round through the I/O context. Given back
// once the request is in.
constexpr size_t kBodyReadRoom = 64 * 1024;
constexpr size_t kIdleBufferBytes = 4 * 1024;

size_t TServerConnection::BodyMemory(size_t body_bytes) const {
  return body_bytes <= core_->Options.SmallBodyBytes ? body_bytes : 2 * body_bytes;
}

bool TServerConnection::ParseBuffered() {
  while (!parser_->is_done() && buffer_.size() > 0) {
    error_code ec;
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    core_->BytesIn.fetch_add(used);
    if (ec == http::error::need_more || (!ec && used == 0)) break;
    if (ec) {
      OnRead(ec, 0);
      return false;
    }
  }
  return true;
}

void TServerConnection::ReadBody() {
  // What of the body came with the header (a whole small request, as a rule) is taken here,
  // without a round through the I/O context.
  if (!ParseBuffered()) return;
  if (parser_->is_done()) {
    // A chunked body held what it grew to; its working copy is still to come.
    const std::string& body = parser_->get().body();
    if (parser_->chunked() && !HoldForBody(body.capacity() - body.size() + BodyMemory(body.size())))
      return;
    Disarm();
    return Dispatch(parser_->release());
  }
  if (parser_->chunked()) {
    std::string& body = parser_->get().body();
    const size_t cap = body.capacity();
    if (cap - body.size() < kChunkedRoom && cap < core_->Options.MaxBodyBytes + kChunkedRoom) {
      const size_t next = std::min(std::max(cap * 2, body.size() + kChunkedRoom),
                                   core_->Options.MaxBodyBytes + kChunkedRoom);
      // While the string moves, its old storage and the new one are both held.
      if (!HoldForBody(cap + next)) return;
      body.reserve(next);
      lease_.ShrinkTo(body.capacity());
      body_hold_ = lease_.Bytes();
    }
  }
  const auto left = parser_->content_length_remaining();
  if ((parser_->chunked() || (left && *left > kIdleBufferBytes)) &&
      buffer_.capacity() - buffer_.size() < kBodyReadRoom)
    buffer_.reserve(buffer_.size() + kBodyReadRoom);
  http::async_read_some(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, size_t n) { self->OnBody(ec, n); });
}

void TServerConnection::OnBody(error_code ec, size_t n) {
  core_->BytesIn.fetch_add(n);
  if (state_ == TState::Closed) return;
  if (ec) return OnRead(ec, 0);
  ReadBody();
}

bool TServerConnection::HoldForBody(size_t total) {
  const TBodyBudget::TWaitId id = core_->Budget->Wait(lease_, total, [self = shared_from_this()] {
    asio::post(self->strand_, [self] { self->OnGranted(); });
  });
  if (id == 0) {
    body_hold_ = std::max(body_hold_, total);
    return true;
  }
  // No reading meanwhile: the client's sending stalls on TCP, holding no memory here.
  waiting_ = id;
  wait_timer_.expires_after(core_->Options.BodyWait);
  wait_timer_.async_wait([self = shared_from_this()](error_code e) {
    if (e || self->state_ == TState::Closed || self->waiting_ == 0) return;
    // Granted meanwhile when it is no longer in line: OnGranted goes on.
    if (!self->core_->Budget->Cancel(self->waiting_)) return;
    self->waiting_ = 0;
    self->Fail(503, "The server is receiving too many large requests; try again later.");
  });
  return false;
}

void TServerConnection::OnGranted() {
  waiting_ = 0;
  wait_timer_.cancel();
  if (state_ == TState::Closed) return lease_.Release();
  body_hold_ = lease_.Bytes();
  ReadBody();
}

bool TServerConnection::HoldBodyMemory(size_t bytes) {
  return core_->Budget->Grow(lease_, body_hold_ + bytes);
}

void TServerConnection::OnRead(error_code ec, size_t n) {
  core_->BytesIn.fetch_add(n);
  if (state_ == TState::Closed) return;
  if (ec) {
    const size_t limit_h = core_->Options.MaxHeaderBytes, limit_b = core_->Options.MaxBodyBytes;
    if (ec == http::error::header_limit)
      return Fail(431, "The request header is larger than " + std::to_string(limit_h) + " bytes.");
    if (ec == http::error::body_limit)
      return Fail(413, "The request body is larger than " + std::to_string(limit_b) + " bytes.");
    if (&ec.category() == &http::make_error_code(http::error::end_of_stream).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return Fail(400, "Malformed HTTP request: " + ec.message() + ".");
    return Shutdown();
  }
  ReadBody();
}

void TServerConnection::Dispatch(http::request<http::string_body> req) {
  std::string path, query;
  if (!SplitTarget(std::string_view(req.target().data(), req.target().size()), path, query))
    return Fail(400, "Malformed request target.");
  close_after_ = !req.keep_alive();
  state_ = TState::Handling;
  THttpHandler* handler = core_->Find(path);
  {
    auto exchange = std::make_shared<TExchangeImpl>(shared_from_this(), std::move(req),
                                                    std::move(path), std::move(query));
    exchange_ = exchange;
    if (!handler) {
      exchange->Reply({404, "text/plain; charset=utf-8", {}, "Not found.", false});
    } else {
      try {
        handler->Handle(exchange);
      } catch (const std::exception& e) {
        core_->ReportException(e);
        if (!exchange->Replied())
          exchange->Reply({500, "text/plain; charset=utf-8", {}, "Internal server error.", false});
      } catch (...) {
        core_->ReportException("unknown", "a non-standard exception");
        if (!exchange->Replied())
          exchange->Reply({500, "text/plain; charset=utf-8", {}, "Internal server error.", false});
      }
    }
  }
  // The handler is done with the body (see TExchange::HoldBodyMemory).
  lease_.Release();
  body_hold_ = 0;
  if (buffer_.size() == 0 && buffer_.capacity() > kIdleBufferBytes) buffer_.shrink_to_fit();
  if (state_ == TState::Handling) {
    // Parked or on a worker: give back what the request needed and watch for the client
    // leaving. A client that pipelined has its next request in the buffer already: a watch
    // would wait for bytes that never come (the client waits for this answer) and hold up
    // the read of that request after the reply, so such a connection is not watched; the
    // next request is parsed from the buffer as soon as the reply is written.
    if (buffer_.size() == 0) {
      buffer_.shrink_to_fit();
      Watch();
    }
  }
}

void TServerConnection::Watch() {
  if (watching_ || state_ == TState::Closed) return;
  watching_ = true;
  stream_.async_read_some(
      buffer_.prepare(512),
      [self = shared_from_this()](error_code ec, size_t n) { self->OnWatch(ec, n); });
}

void TServerConnection::OnWatch(error_code ec, size_t n) {
  watching_ = false;
  if (state_ == TState::Closed) return;
  if (ec) return Shutdown();
  buffer_.commit(n);
  if (state_ == TState::Reading) StartParse();
  // While handling, more bytes are the next (pipelined) request; it waits in the buffer.
}

void TServerConnection::SendReply(THttpReply reply) {
  if (state_ != TState::Handling) return;
  state_ = TState::Writing;
  response_ = {};
  response_.result(reply.Status);
  response_.version(11);
  response_.set(http::field::server, "Talvenor");
  if (!reply.ContentType.empty()) response_.set(http::field::content_type, reply.ContentType);
  for (auto& [name, value] : reply.Headers) response_.set(name, value);
  response_.body() = std::move(reply.Body);
  response_.keep_alive(!close_after_ && !reply.Close);
  response_.prepare_payload();
  Arm(core_->Options.WriteTimeout);
  http::async_write(stream_, response_,
                    [self = shared_from_this()](error_code ec, size_t n) { self->OnWrite(ec, n); });
}

void TServerConnection::OnWrite(error_code ec, size_t n) {
  core_->BytesOut.fetch_add(n);
  if (state_ == TState::Closed) return;
  if (ec || !response_.keep_alive()) return Shutdown();
  response_ = {};
  DoRead();
}

void TServerConnection::Fail(unsigned status, std::string text) {
  // The request cannot be read to its end, so the connection cannot carry another one.
  state_ = TState::Handling;
  close_after_ = true;
  lease_.Release();
  body_hold_ = 0;
  THttpReply r;
  r.Status = status;
  if (status == 503) r.Headers.emplace_back("Retry-After", "5");
  r.Body = std::move(text);
  r.Close = true;
  SendReply(std::move(r));
}

void TServerConnection::Shutdown() {
  if (state_ == TState::Closed) return;
  const bool pending = state_ == TState::Handling;
  state_ = TState::Closed;
  closed_.store(true);
  timer_.cancel();
  wait_timer_.cancel();
  if (waiting_ != 0 && core_->Budget->Cancel(waiting_)) waiting_ = 0;
  // A grant on its way finds the connection closed and gives the bytes back.
  if (waiting_ == 0) lease_.Release();
  stream_.Close();
  if (pending)
    if (auto ex = exchange_.lock()) ex->FireGone();
  core_->Remove(this);
}

}  // namespace talvenor::net::detail
