#include "net/server_module.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/text.h"
#include "net/compression.h"
#include "net/detail/session_table.h"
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
  // Where the function runs, each time: the connection's strand, or a strand of its own on
  // the workers.
  asio::any_io_executor Executor;
  bool AcceptsDeflate = false;
  bool Rerun = false;
  bool CloseSession = false;
  // The call came with a session / made its session itself.
  bool Carried = false;
  bool Created = false;
  // In a re-run: the park whose wake or time-out brought the call back.
  std::shared_ptr<TParkedCall> ParkedBefore;
  // The result as the function encoded it itself, if it did.
  std::optional<std::string> Encoded;
  std::optional<TEncodedParts> EncodedParts;
};

// A parked call. The function's strand owns it while parked: the timer and the re-run run
// there, so they never race with each other or the function; the client-gone notice (on the
// connection's strand) only ends the park, under its lock.
class TParkedCall : public TDelayedCall, public std::enable_shared_from_this<TParkedCall> {
 public:
  TParkedCall(std::shared_ptr<TCall> call, std::chrono::milliseconds timeout,
              std::function<void(const TDelayedCall&)> ended)
      : call_(std::move(call)),
        strand_(call_->Executor),
        timeout_(timeout),
        ended_(std::move(ended)) {}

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
  // On the strand, by a holder of a strong reference.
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
    if (call) {
      call->Module->sessions_->RemoveParked(*call->Session, this);
      Ended();
    }
    return call;
  }

  // With the workers stopped: lets go of everything while the I/O context still exists.
  void Kill() {
    bool was_parked = false;
    {
      std::lock_guard lock(mu_);
      was_parked = call_ != nullptr;
      call_.reset();
      timer_.reset();
      strand_ = asio::any_io_executor();
    }
    if (was_parked) Ended();
  }

 private:
  // Once: only the one that took the call out gets here.
  void Ended() {
    if (!ended_) return;
    try {
      ended_(*this);
    } catch (...) {
    }
    ended_ = nullptr;
  }

  void Fire() {
    if (auto call = Take()) {
      call->ParkedBefore = shared_from_this();
      call->Module->Rerun(call);
    }
  }

  std::mutex mu_;
  std::shared_ptr<TCall> call_;
  asio::any_io_executor strand_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<asio::steady_timer> timer_;
  std::function<void(const TDelayedCall&)> ended_;
};

}  // namespace detail

namespace {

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
  return Park(timeout, nullptr);
}

TDelayedCallRef TCallContext::Park(std::chrono::milliseconds timeout,
                                   std::function<void(const TDelayedCall&)> ended) {
  if (park_) throw std::logic_error("a call parks once per run");
  park_ = std::make_shared<detail::TParkedCall>(call_.shared_from_this(), timeout,
                                                std::move(ended));
  call_.Module->sessions_->AddParked(*call_.Session, park_);
  return park_;
}

TDelayedCallRef TCallContext::Delayed() const {
  if (park_) return park_;
  return call_.Rerun ? call_.ParkedBefore : nullptr;
}

void TCallContext::Unpark() {
  if (!park_) return;
  park_->Take();
  park_.reset();
}

void TCallContext::SetEncodedResult(std::string encoded) {
  call_.Encoded = std::move(encoded);
}

void TCallContext::SetEncodedResult(TEncodedParts parts) {
  call_.EncodedParts = std::move(parts);
}

void TCallContext::SetSessionLifetime(std::chrono::milliseconds lifetime) {
  call_.Module->sessions_->SetLifetime(*call_.Session, lifetime);
}

void TCallContext::SetSessionSignedIn(bool signed_in) {
  call_.Module->sessions_->SetSignedIn(*call_.Session, signed_in, call_.Module->Rules());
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
    : path_(std::move(path)),
      options_(options),
      sessions_(std::make_unique<detail::TSessionTable>()) {}

TServerModule::~TServerModule() = default;

void TServerModule::Register(const std::string& name, TRemoteFunction fn, TSessionUse use,
                             TRunOn run) {
  functions_[UpperCase(name)] = {std::move(fn), use, run};
}

detail::TSessionRules TServerModule::Rules() const {
  detail::TSessionRules r;
  r.MaxSessions = options_.MaxSessions;
  r.MaxNewPerAddress = std::max<size_t>(options_.MaxNewSessionsPerAddress, 1);
  r.Lifetime = options_.SessionLifetime;
  r.NewLifetime = options_.NewSessionLifetime;
  return r;
}

size_t TServerModule::SessionCount() const {
  return sessions_->Count();
}

size_t TServerModule::NewSessionCount() const {
  return sessions_->NewCount();
}

size_t TServerModule::ParkedCount() const {
  return sessions_->ParkedCount();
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
      body = Inflate(body, options_.MaxInflatedBytes,
                     [&](size_t bytes) { return exchange->HoldBodyMemory(bytes); });
      // The inflated body and the value about to be decoded from it.
      if (!exchange->HoldBodyMemory(body.capacity() + body.size()))
        throw TInflateRefused("no memory free to decode the body now");
    } catch (const TInflateRefused&) {
      THttpReply r =
          TextReply(503, "The server is receiving too many large requests; try again later.");
      r.Headers.emplace_back("Retry-After", "5");
      return exchange->Reply(std::move(r));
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

  // An unknown function fails without touching any session, as a stateless one.
  const auto fn = functions_.find(UpperCase(value.AsFunction().Name));
  const bool stateless = fn == functions_.end() || fn->second.Use == TSessionUse::Stateless;
  const std::string carried = exchange->Header(kSessionHeader);
  TSessionRef session;
  if (carried.empty() && stateless) {
    session = std::make_shared<TSession>(std::string());
  } else {
    unsigned status = 200;
    std::vector<TSessionRef> pushed_out;
    session =
        sessions_->Open(carried, detail::PeerHost(exchange->Peer()), Rules(), status, pushed_out);
    SessionsClosed(pushed_out);
    if (!session) {
      THttpReply r = status == kStatusSessionLost
                         ? TextReply(status, "The session does not exist (any more).")
                         : TextReply(status, "Too many sessions.");
      r.Headers.emplace_back(std::string(kSessionHeader), "");
      return exchange->Reply(std::move(r));
    }
  }

  auto call = std::make_shared<detail::TCall>();
  call->Module = shared_from_this();
  call->Exchange = exchange;
  call->Session = std::move(session);
  call->Carried = !carried.empty();
  call->Created = !call->Carried && !call->Session->Id().empty();
  call->Fn = std::move(value.AsFunction());
  // Only the layer marks a re-run.
  call->Fn.Remove(kRerunField);
  call->AcceptsDeflate = HasToken(exchange->Header("Accept-Encoding"), "deflate");
  // An unknown function fails at once, where it came.
  if (fn == functions_.end() || fn->second.Run == TRunOn::IoThread || !workers_) {
    call->Executor = exchange->Executor();
    return Run(call);
  }
  call->Executor = asio::make_strand(workers_);
  asio::post(call->Executor, [call] { call->Module->Run(call); });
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
      result = it->second.Fn(ctx);
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    } catch (...) {
      failed = true;
      error = "Unknown error.";
    }
  }
  if (ctx.park_) {
    call->Encoded.reset();
    call->EncodedParts.reset();
    if (!failed) return ctx.park_->Arm();
    ctx.park_->Take();
  }
  // A session made for a call that failed without signing in (a refused sign-in above all)
  // holds nothing worth a place in the table.
  if (failed && call->Created && !sessions_->SignedIn(*call->Session)) call->CloseSession = true;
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
  bool deflated = false;
  try {
    if (failed) {
      body = Encode(TValue(SafeText(std::move(error))));
    } else if (call.EncodedParts) {
      deflated = JoinParts(*call.EncodedParts, call.AcceptsDeflate, body);
    } else if (call.Encoded) {
      body = std::move(*call.Encoded);
    } else {
      body = Encode(result);
    }
  } catch (const std::exception& e) {
    failed = true;
    deflated = false;
    body = Encode(TValue(SafeText(std::string("The result cannot be encoded: ") + e.what())));
  }
  r.Headers.emplace_back(std::string(kResultHeader), failed ? "exception" : "value");
  if (!deflated && call.AcceptsDeflate && body.size() > options_.CompressAbove) {
    std::string z = Deflate(body, LevelFor(body.size()));
    if (z.size() < body.size()) {
      body = std::move(z);
      deflated = true;
    }
  }
  if (deflated) r.Headers.emplace_back("Content-Encoding", "deflate");
  // A call that came without a session and leaves none names none: a client that meanwhile
  // signed in on another call keeps what it has.
  const bool keep = !call.CloseSession && !call.Session->Closed() && !call.Session->Id().empty();
  if (keep || call.Carried)
    r.Headers.emplace_back(std::string(kSessionHeader), keep ? call.Session->Id() : std::string());
  r.Body = std::move(body);
  call.Exchange->Reply(std::move(r));
}

int TServerModule::LevelFor(size_t bytes) const {
  return bytes > options_.LargeAbove ? options_.LargeLevel : options_.CompressLevel;
}

bool TServerModule::JoinParts(const TEncodedParts& parts, bool accepts_deflate,
                              std::string& body) const {
  size_t plain = 0;
  for (const TEncodedPartRef& p : parts) plain += p->Plain().size();
  if (accepts_deflate && plain > options_.CompressAbove) {
    std::vector<const TDeflatedPart*> deflated;
    deflated.reserve(parts.size());
    const int level = LevelFor(plain);
    for (const TEncodedPartRef& p : parts) deflated.push_back(&p->Deflated(level));
    body = JoinDeflated(deflated);
    return true;
  }
  body.reserve(plain);
  for (const TEncodedPartRef& p : parts) body += p->Plain();
  return false;
}

void TServerModule::EndCall(detail::TCall& call) {
  sessions_->EndCall(*call.Session);
}

void TServerModule::CloseSession(const TSessionRef& session) {
  detail::TSessionTable::TParkedList parked;
  if (!sessions_->Close(session, parked)) return;
  // Its parked calls answer that the session is gone.
  for (auto& p : parked) p->Wake();
  SessionsClosed({session});
}

void TServerModule::SessionsClosed(const std::vector<TSessionRef>& sessions) {
  if (!OnSessionClose) return;
  for (const TSessionRef& s : sessions) {
    try {
      OnSessionClose(*s);
    } catch (...) {
    }
  }
}

void TServerModule::Sweep() {
  SessionsClosed(sessions_->TakeExpired(clock::now()));
}

void TServerModule::Started(asio::io_context& io, asio::any_io_executor workers) {
  workers_ = std::move(workers);
  sweeper_ = std::make_unique<TSweeper>(io);
  sweeper_->Schedule(weak_from_this());
}

void TServerModule::Stopped() {
  detail::TSessionTable::TParkedList parked;
  const std::vector<TSessionRef> sessions = sessions_->TakeAll(parked);
  for (auto& p : parked) p->Kill();
  parked.clear();
  sweeper_.reset();
  workers_ = asio::any_io_executor();
  SessionsClosed(sessions);
}

}  // namespace talvenor::net
