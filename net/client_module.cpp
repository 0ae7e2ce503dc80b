#include "net/client_module.h"

#include <mutex>

#include "common/codec.h"
#include "common/text.h"
#include "net/compression.h"
#include "net/detail/client_core.h"
#include "net/protocol.h"

namespace talvenor::net {

namespace detail {

struct TModuleState : std::enable_shared_from_this<TModuleState> {
  std::shared_ptr<TClientCore> Core;
  TExecutor Events;
  std::atomic<bool> Dead{false};
  std::atomic<int> Resends{0};
  std::atomic<size_t> CompressAbove{1024};
  std::atomic<int> CompressLevel{-1};

  mutable std::mutex Mu;
  std::string Path;
  std::string Session;
  bool AutoLogin = false;
  bool LoggedIn = false;
  std::function<TFunction()> MakeLogin;
  TResultHandler OnLogin;

  void Deliver(const TResultHandler& handler, TCallResult result) {
    if (Dead.load() || !handler) return;
    TTask task = [w = weak_from_this(), handler, result = std::move(result)] {
      auto self = w.lock();
      if (!self || self->Dead.load()) return;
      handler(result);
    };
    if (Events)
      Events(std::move(task));
    else
      Core->PostEvent(std::move(task));
  }
};

namespace {

TCallResult Failure(TCallResult::TKind kind, std::string text) {
  TCallResult r;
  r.Kind = kind;
  r.Error = std::move(text);
  return r;
}

// Reads a 200 response of a module into a result.
TCallResult ReadResult(http::response<http::string_body>& res, size_t max_bytes) {
  std::string body = std::move(res.body());
  try {
    auto coding = res.find(http::field::content_encoding);
    if (coding != res.end() && LowerCase(std::string(coding->value())) == "deflate")
      body = Inflate(body, max_bytes);
    TDecodeLimits limits;
    limits.MaxBytes = std::max<size_t>(body.size(), 1);
    TValue value = Decode(body, limits);
    auto kind = res.find(std::string(kResultHeader));
    if (kind != res.end() && kind->value() == "exception")
      return Failure(TCallResult::TKind::Exception, value.AsText());
    TCallResult r;
    r.Value = std::move(value);
    return r;
  } catch (const std::exception& e) {
    return Failure(TCallResult::TKind::Exception,
                   std::string("The server's answer cannot be read: ") + e.what());
  }
}

}  // namespace

class TCallRequest : public TClientRequest, public std::enable_shared_from_this<TCallRequest> {
 public:
  TCallRequest(std::shared_ptr<TModuleState> m, std::string body, bool deflated,
               TResultHandler handler, bool login)
      : m_(std::move(m)),
        body_(std::move(body)),
        deflated_(deflated),
        handler_(std::move(handler)),
        login_(login) {
    Owner = m_.get();
    ResendsLeft = m_->Resends.load();
  }

  static std::shared_ptr<TCallRequest> Make(const std::shared_ptr<TModuleState>& m,
                                            const TFunction& fn, TResultHandler handler,
                                            bool login) {
    std::string body = Encode(TValue(fn));
    bool deflated = false;
    if (body.size() > m->CompressAbove.load()) {
      std::string z = Deflate(body, m->CompressLevel.load());
      if (z.size() < body.size()) {
        body = std::move(z);
        deflated = true;
      }
    }
    return std::make_shared<TCallRequest>(m, std::move(body), deflated, std::move(handler), login);
  }

  const TResultHandler& Handler() const { return handler_; }

  std::shared_ptr<TClientRequest> Before() override {
    std::function<TFunction()> make;
    TResultHandler on_login;
    {
      std::lock_guard lock(m_->Mu);
      if (login_ || !m_->AutoLogin || m_->LoggedIn || !m_->MakeLogin) return nullptr;
      make = m_->MakeLogin;
      on_login = m_->OnLogin;
    }
    return Make(m_, make(), std::move(on_login), true);
  }

  void Build(http::request<http::string_body>& req) override {
    std::string path, session;
    {
      std::lock_guard lock(m_->Mu);
      path = m_->Path;
      session = m_->Session;
    }
    req.target(path);
    req.set(http::field::content_type, std::string(kCallContentType));
    req.set(http::field::accept_encoding, "deflate");
    if (deflated_) req.set(http::field::content_encoding, "deflate");
    if (!session.empty()) req.set(std::string(kSessionHeader), session);
    req.body() = body_;
  }

  void Done(TClientResponse& out) override {
    if (!out.Answered) return Finish(Failure(TCallResult::TKind::Aborted, out.Error));
    auto& res = out.Response;
    auto sid = res.find(std::string(kSessionHeader));
    if (sid != res.end()) {
      std::lock_guard lock(m_->Mu);
      m_->Session = std::string(sid->value());
      if (m_->Session.empty()) m_->LoggedIn = false;
    }
    const unsigned status = res.result_int();
    if (status == kStatusSessionLost) {
      {
        std::lock_guard lock(m_->Mu);
        m_->Session.clear();
        m_->LoggedIn = false;
      }
      // The call did not run; it goes again at once, with a login first if one is set.
      if (!session_retried_) {
        session_retried_ = true;
        return m_->Core->PushFront(shared_from_this());
      }
    }
    if (status == 503 && ResendsLeft > 0) {
      --ResendsLeft;
      return m_->Core->PushFront(shared_from_this());
    }
    if (status != 200) {
      std::string text =
          res.body().empty() ? "HTTP status " + std::to_string(status) : std::string(res.body());
      if (!IsValidUtf8(text)) text = "HTTP status " + std::to_string(status);
      TCallResult r = Failure(TCallResult::TKind::Exception, std::move(text));
      r.HttpStatus = status;
      return Finish(std::move(r));
    }
    Finish(ReadResult(res, m_->Core->Current().MaxResponseBytes));
  }

 private:
  void Finish(TCallResult result) {
    if (login_) {
      if (result.Ok()) {
        std::lock_guard lock(m_->Mu);
        m_->LoggedIn = true;
      } else {
        // The calls that waited for this login cannot run without it.
        for (auto& r : m_->Core->Take(m_.get())) {
          auto call = std::static_pointer_cast<TCallRequest>(r);
          TCallResult failed = Failure(result.Kind, result.Error);
          failed.LoginFailed = true;
          failed.HttpStatus = result.HttpStatus;
          m_->Deliver(call->Handler(), std::move(failed));
        }
      }
    }
    m_->Deliver(handler_, std::move(result));
  }

  std::shared_ptr<TModuleState> m_;
  std::string body_;
  bool deflated_;
  TResultHandler handler_;
  bool login_;
  bool session_retried_ = false;
};

}  // namespace detail

TClientModule::TClientModule(THttpClient& client, std::string path, TExecutor events)
    : state_(std::make_shared<detail::TModuleState>()) {
  state_->Core = client.Core();
  state_->Events = std::move(events);
  state_->Path = std::move(path);
}

TClientModule::~TClientModule() {
  state_->Dead.store(true);
  state_->Core->Drop(state_.get());
}

void TClientModule::SetPath(std::string path) {
  std::lock_guard lock(state_->Mu);
  state_->Path = std::move(path);
}

void TClientModule::Call(TFunction call, TResultHandler on_result) {
  state_->Core->Enqueue(detail::TCallRequest::Make(state_, call, std::move(on_result), false));
}

void TClientModule::SetResendCount(int count) {
  state_->Resends.store(std::max(count, 0));
}
int TClientModule::ResendCount() const {
  return state_->Resends.load();
}

void TClientModule::SetCompression(size_t above, int level) {
  state_->CompressAbove.store(above);
  state_->CompressLevel.store(level);
}

void TClientModule::SetAutoLogin(std::function<TFunction()> make_login, TResultHandler on_result) {
  std::lock_guard lock(state_->Mu);
  state_->MakeLogin = std::move(make_login);
  state_->OnLogin = std::move(on_result);
  state_->AutoLogin = state_->MakeLogin != nullptr;
}

void TClientModule::EnableAutoLogin(bool on) {
  std::lock_guard lock(state_->Mu);
  state_->AutoLogin = on && state_->MakeLogin != nullptr;
}

void TClientModule::ResetLogin() {
  std::lock_guard lock(state_->Mu);
  state_->LoggedIn = false;
}

bool TClientModule::LoggedIn() const {
  std::lock_guard lock(state_->Mu);
  return state_->LoggedIn;
}

void TClientModule::DropQueued() {
  state_->Core->Drop(state_.get());
}

void TClientModule::ForgetSession() {
  std::lock_guard lock(state_->Mu);
  state_->Session.clear();
  state_->LoggedIn = false;
}

std::string TClientModule::SessionId() const {
  std::lock_guard lock(state_->Mu);
  return state_->Session;
}

}  // namespace talvenor::net
