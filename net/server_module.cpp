#include "net/server_module.h"

#include <openssl/rand.h>

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/text.h"
#include "net/compression.h"
#include "net/protocol.h"

namespace talvenor::net {

namespace asio = boost::asio;
using clock = std::chrono::steady_clock;

namespace detail {

struct TCall : std::enable_shared_from_this<TCall> {
  std::shared_ptr<TServerModule> Module;
  TExchangeRef Exchange;
  TSessionRef Session;
  TFunction Fn;
  bool AcceptsDeflate = false;
  bool Rerun = false;
  bool CloseSession = false;
};

// A parked call. The function's strand owns it while parked: the timer, the re-run and the
// client-gone notice all run there, so they never race with each other or the function.
class TParkedCall : public TDelayedCall, public std::enable_shared_from_this<TParkedCall> {
 public:
  TParkedCall(std::shared_ptr<TCall> call, std::chrono::milliseconds timeout)
      : call_(std::move(call)), strand_(call_->Exchange->Executor()), timeout_(timeout) {}

  void Wake() override {
    asio::any_io_executor ex;
    {
      std::lock_guard lock(mu_);
      if (!call_) return;
      ex = strand_;
    }
    asio::post(ex, [w = weak_from_this()] {
      if (auto self = w.lock()) self->Fire();
    });
  }

  // On the strand, once the function that parked has returned.
  void Arm() {
    std::lock_guard lock(mu_);
    if (!call_) return;
    timer_ = std::make_unique<asio::steady_timer>(strand_, timeout_);
    timer_->async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->Fire();
    });
    call_->Exchange->OnGone([w = weak_from_this()] {
      if (auto self = w.lock())
        if (auto call = self->Take()) call->Module->EndCall(*call);
    });
  }

  // Ends the park without a re-run and hands back the call (null when it already ended).
  // On the strand.
  std::shared_ptr<TCall> Take() {
    std::shared_ptr<TCall> call;
    {
      // The timer and the strand go with the park: a handle kept after the listener
      // stopped must not outlive the I/O context with them.
      std::lock_guard lock(mu_);
      call = std::move(call_);
      call_.reset();
      timer_.reset();
      strand_ = asio::any_io_executor();
    }
    if (call) call->Module->ParkEnded(this);
    return call;
  }

  // With the workers stopped: lets go of everything while the I/O context still exists.
  void Kill() {
    std::lock_guard lock(mu_);
    call_.reset();
    timer_.reset();
    strand_ = asio::any_io_executor();
  }

 private:
  void Fire() {
    if (auto call = Take()) call->Module->Rerun(call);
  }

  std::mutex mu_;
  std::shared_ptr<TCall> call_;
  asio::any_io_executor strand_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<asio::steady_timer> timer_;
};

}  // namespace detail

namespace {

std::string NewSessionId() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1)
    throw std::runtime_error("no random bytes for a session id");
  static const char* hex = "0123456789abcdef";
  std::string id;
  id.reserve(32);
  for (unsigned char c : raw) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  return id;
}

// Exception texts travel as Unicode; a foreign library's bytes that are not UTF-8 would
// make the whole result unreadable.
std::string SafeText(std::string text) {
  if (IsValidUtf8(text)) return text;
  for (char& c : text)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return text;
}

std::string MediaType(std::string value) {
  if (auto semi = value.find(';'); semi != std::string::npos) value.resize(semi);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  size_t start = value.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : LowerCase(value.substr(start));
}

bool HasToken(const std::string& list, std::string_view token) {
  const std::string lower = LowerCase(list);
  for (auto part : Split(lower, ',')) {
    auto b = part.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    part = part.substr(b);
    part = part.substr(0, part.find_first_of(" \t;"));
    if (part == token) return true;
  }
  return false;
}

THttpReply TextReply(unsigned status, std::string text) {
  THttpReply r;
  r.Status = status;
  r.Body = std::move(text);
  return r;
}

}  // namespace

// --- TSession ---------------------------------------------------------------------------

TValue TSession::Get(std::string_view name) const {
  std::lock_guard lock(mu_);
  return values_.Get(name);
}

void TSession::Set(std::string_view name, TValue value) {
  std::lock_guard lock(mu_);
  values_.Set(name, std::move(value));
}

bool TSession::Remove(std::string_view name) {
  std::lock_guard lock(mu_);
  return values_.Remove(name);
}

TRecord TSession::Values() const {
  std::lock_guard lock(mu_);
  return values_;
}

// --- TCallContext -----------------------------------------------------------------------

TFunction& TCallContext::Call() {
  return call_.Fn;
}
TSession& TCallContext::Session() {
  return *call_.Session;
}
const std::string& TCallContext::Peer() const {
  return call_.Exchange->Peer();
}
bool TCallContext::IsRerun() const {
  return call_.Rerun;
}
bool TCallContext::Parked() const {
  return park_ != nullptr;
}

TDelayedCallRef TCallContext::Park(std::chrono::milliseconds timeout) {
  if (park_) throw std::logic_error("a call parks once per run");
  park_ = std::make_shared<detail::TParkedCall>(call_.shared_from_this(), timeout);
  call_.Module->ParkStarted(park_);
  {
    std::lock_guard lock(call_.Module->sessions_mu_);
    call_.Session->parked_.push_back(park_);
  }
  return park_;
}

void TCallContext::Unpark() {
  if (!park_) return;
  park_->Take();
  park_.reset();
}

void TCallContext::SetSessionLifetime(std::chrono::milliseconds lifetime) {
  std::lock_guard lock(call_.Module->sessions_mu_);
  call_.Session->lifetime_ = lifetime;
  call_.Session->expires_ = clock::now() + lifetime;
}

void TCallContext::CloseSession() {
  call_.CloseSession = true;
}

// --- TServerModule ----------------------------------------------------------------------

// Closes expired sessions once a second. It lives from the listener's start to its stop.
struct TServerModule::TSweeper {
  explicit TSweeper(asio::io_context& io) : Timer(asio::make_strand(io)) {}
  void Schedule(std::weak_ptr<TServerModule> weak) {
    Timer.expires_after(std::chrono::seconds(1));
    Timer.async_wait([this, weak](boost::system::error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) {
        self->Sweep();
        Schedule(weak);
      }
    });
  }
  asio::steady_timer Timer;
};

TServerModule::TServerModule(std::string path, TModuleOptions options)
    : path_(std::move(path)), options_(options) {}

TServerModule::~TServerModule() = default;

void TServerModule::Register(const std::string& name, TRemoteFunction fn) {
  functions_[UpperCase(name)] = std::move(fn);
}

size_t TServerModule::SessionCount() const {
  std::lock_guard lock(sessions_mu_);
  return sessions_.size();
}

size_t TServerModule::ParkedCount() const {
  std::lock_guard lock(parked_mu_);
  return parked_.size();
}

void TServerModule::Handle(const TExchangeRef& exchange) {
  if (exchange->Method() != "POST") {
    THttpReply r = TextReply(405, "Remote calls are POSTed.");
    r.Headers.emplace_back("Allow", "POST");
    return exchange->Reply(std::move(r));
  }
  if (MediaType(exchange->Header("Content-Type")) != kCallContentType)
    return exchange->Reply(
        TextReply(415, "A call has the content type " + std::string(kCallContentType) + "."));

  std::string body = std::move(exchange->Body());
  exchange->Body().clear();
  exchange->Body().shrink_to_fit();
  const std::string coding = LowerCase(exchange->Header("Content-Encoding"));
  if (coding == "deflate") {
    try {
      body = Inflate(body, options_.MaxInflatedBytes);
    } catch (const std::exception& e) {
      return exchange->Reply(TextReply(400, std::string("Bad compressed body: ") + e.what()));
    }
  } else if (!coding.empty() && coding != "identity") {
    return exchange->Reply(TextReply(415, "Unsupported content coding \"" + coding + "\"."));
  }

  TValue value;
  try {
    TDecodeLimits limits;
    limits.MaxBytes = body.size();
    limits.MaxDepth = options_.MaxDepth;
    limits.MaxElements = options_.MaxElements;
    value = Decode(body, limits);
  } catch (const std::exception& e) {
    return exchange->Reply(TextReply(400, std::string("Malformed call: ") + e.what()));
  }
  if (value.Kind() != TValueKind::Function)
    return exchange->Reply(TextReply(400, "Malformed call: the body is not a function record."));

  unsigned status = 200;
  TSessionRef session = OpenSession(exchange->Header(kSessionHeader), status);
  if (!session) {
    THttpReply r = status == kStatusSessionLost
                       ? TextReply(status, "The session does not exist (any more).")
                       : TextReply(status, "Too many sessions.");
    r.Headers.emplace_back(std::string(kSessionHeader), "");
    return exchange->Reply(std::move(r));
  }

  auto call = std::make_shared<detail::TCall>();
  call->Module = shared_from_this();
  call->Exchange = exchange;
  call->Session = std::move(session);
  call->Fn = std::move(value.AsFunction());
  // Only the layer marks a re-run.
  call->Fn.Remove(kRerunField);
  call->AcceptsDeflate = HasToken(exchange->Header("Accept-Encoding"), "deflate");
  Run(call);
}

void TServerModule::Run(const std::shared_ptr<detail::TCall>& call) {
  TCallContext ctx(*call);
  bool failed = false;
  TValue result;
  std::string error;
  auto it = functions_.find(UpperCase(call->Fn.Name));
  if (it == functions_.end()) {
    failed = true;
    error = "Unknown function \"" + call->Fn.Name + "\".";
  } else {
    try {
      result = it->second(ctx);
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    } catch (...) {
      failed = true;
      error = "Unknown error.";
    }
  }
  if (ctx.park_) {
    if (!failed) return ctx.park_->Arm();
    ctx.park_->Take();
  }
  // A session the call closes is gone before the answer goes out, so the client's next call
  // cannot find it still open.
  if (call->CloseSession) CloseSession(call->Session);
  Answer(*call, failed, std::move(result), std::move(error));
  EndCall(*call);
}

void TServerModule::Rerun(const std::shared_ptr<detail::TCall>& call) {
  if (call->Session->Closed()) {
    THttpReply r = TextReply(kStatusSessionLost, "The session was closed.");
    r.Headers.emplace_back(std::string(kSessionHeader), "");
    call->Exchange->Reply(std::move(r));
    return EndCall(*call);
  }
  call->Rerun = true;
  call->Fn.Set(kRerunField, true);
  Run(call);
}

void TServerModule::Answer(detail::TCall& call, bool failed, TValue result, std::string error) {
  THttpReply r;
  r.ContentType = std::string(kResultContentType);
  std::string body;
  try {
    body = failed ? Encode(TValue(SafeText(std::move(error)))) : Encode(result);
  } catch (const std::exception& e) {
    failed = true;
    body = Encode(TValue(SafeText(std::string("The result cannot be encoded: ") + e.what())));
  }
  r.Headers.emplace_back(std::string(kResultHeader), failed ? "exception" : "value");
  if (call.AcceptsDeflate && body.size() > options_.CompressAbove) {
    std::string z = Deflate(body, options_.CompressLevel);
    if (z.size() < body.size()) {
      body = std::move(z);
      r.Headers.emplace_back("Content-Encoding", "deflate");
    }
  }
  const bool keep = !call.CloseSession && !call.Session->Closed();
  r.Headers.emplace_back(std::string(kSessionHeader), keep ? call.Session->Id() : std::string());
  r.Body = std::move(body);
  call.Exchange->Reply(std::move(r));
}

void TServerModule::EndCall(detail::TCall& call) {
  {
    std::lock_guard lock(sessions_mu_);
    TSession& s = *call.Session;
    --s.busy_;
    s.expires_ = clock::now() + s.lifetime_;
    std::erase_if(s.parked_, [](const auto& w) { return w.expired(); });
  }
}

TSessionRef TServerModule::OpenSession(const std::string& id, unsigned& status) {
  std::lock_guard lock(sessions_mu_);
  if (id.empty()) {
    if (sessions_.size() >= options_.MaxSessions) {
      status = 503;
      return nullptr;
    }
    auto s = std::make_shared<TSession>(NewSessionId());
    s->lifetime_ = options_.SessionLifetime;
    s->expires_ = clock::now() + s->lifetime_;
    s->busy_ = 1;
    sessions_.emplace(s->Id(), s);
    return s;
  }
  auto it = sessions_.find(id);
  if (it == sessions_.end()) {
    status = kStatusSessionLost;
    return nullptr;
  }
  ++it->second->busy_;
  it->second->expires_ = clock::now() + it->second->lifetime_;
  return it->second;
}

void TServerModule::CloseSession(const TSessionRef& session) {
  std::vector<std::weak_ptr<TDelayedCall>> parked;
  {
    std::lock_guard lock(sessions_mu_);
    if (session->closed_.exchange(true)) return;
    sessions_.erase(session->Id());
    parked.swap(session->parked_);
  }
  // Its parked calls answer that the session is gone.
  for (auto& w : parked)
    if (auto p = w.lock()) p->Wake();
  if (OnSessionClose) {
    try {
      OnSessionClose(*session);
    } catch (...) {
    }
  }
}

void TServerModule::Sweep() {
  std::vector<TSessionRef> closed;
  {
    std::lock_guard lock(sessions_mu_);
    const auto now = clock::now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      TSession& s = *it->second;
      if (s.busy_ <= 0 && s.expires_ <= now) {
        s.closed_.store(true);
        closed.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : closed) {
    if (!OnSessionClose) break;
    try {
      OnSessionClose(*s);
    } catch (...) {
    }
  }
}

void TServerModule::ParkStarted(const std::shared_ptr<detail::TParkedCall>& p) {
  std::lock_guard lock(parked_mu_);
  parked_.emplace(p.get(), p);
}

void TServerModule::ParkEnded(detail::TParkedCall* p) {
  std::lock_guard lock(parked_mu_);
  parked_.erase(p);
}

void TServerModule::Started(asio::io_context& io) {
  sweeper_ = std::make_unique<TSweeper>(io);
  sweeper_->Schedule(weak_from_this());
}

void TServerModule::Stopped() {
  std::vector<std::shared_ptr<detail::TParkedCall>> parked;
  {
    std::lock_guard lock(parked_mu_);
    for (auto& [p, w] : parked_)
      if (auto sp = w.lock()) parked.push_back(std::move(sp));
    parked_.clear();
  }
  for (auto& p : parked) p->Kill();
  sweeper_.reset();
  std::unordered_map<std::string, TSessionRef> sessions;
  {
    std::lock_guard lock(sessions_mu_);
    sessions.swap(sessions_);
    for (auto& [id, s] : sessions) s->closed_.store(true);
  }
  for (auto& [id, s] : sessions) {
    if (!OnSessionClose) break;
    try {
      OnSessionClose(*s);
    } catch (...) {
    }
  }
}

}  // namespace talvenor::net
