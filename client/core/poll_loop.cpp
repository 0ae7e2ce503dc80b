#include "client/core/poll_loop.h"

namespace talvenor::client {

TPollLoop::TPollLoop(TServerLink& link, net::TExecutor ui, THandlers handlers,
                     std::chrono::milliseconds min_gap)
    : link_(link), ui_(std::move(ui)), handlers_(std::move(handlers)), min_gap_(min_gap) {}

void TPollLoop::Start(std::string user, std::string session) {
  std::lock_guard lock(mu_);
  ++gen_;
  user_ = std::move(user);
  session_ = std::move(session);
  check_ = TDateTime();
  Send(gen_);
}

void TPollLoop::Stop() {
  std::lock_guard lock(mu_);
  ++gen_;
}

TDateTime TPollLoop::CheckTime() const {
  std::lock_guard lock(mu_);
  return check_;
}

void TPollLoop::Send(uint64_t gen) {
  const auto sent = std::chrono::steady_clock::now();
  link_.PollModule().Call(TFunction("GetData", {{"user", user_}, {"check", check_}}),
                          [this, gen, sent](const net::TCallResult& r) { OnAnswer(gen, sent, r); });
}

void TPollLoop::OnAnswer(uint64_t gen, std::chrono::steady_clock::time_point sent,
                         const net::TCallResult& r) {
  std::unique_lock lock(mu_);
  if (gen != gen_) return;
  if (!r.Ok()) {
    ++gen_;
    lock.unlock();
    ui_([h = handlers_.OnError, r] { h(r); });
    return;
  }
  if (r.Value.Kind() == TValueKind::Record) {
    const TRecord& rec = r.Value.AsRecord();
    try {
      check_ = rec.Get("check").AsDateTime();
    } catch (const TValueError&) {
      check_ = TDateTime();
    }
    Send(gen);
    const TValue& data = rec.Get("data");
    if (data.Kind() != TValueKind::Array) return;
    auto batch = std::make_shared<TArray>(data.AsArray());
    lock.unlock();
    ui_([h = handlers_.OnBatch, batch] { h(std::move(*batch)); });
    return;
  }
  // Nothing came.
  check_ = TDateTime();
  if (link_.PollSession() != session_) {
    ++gen_;
    lock.unlock();
    ui_([h = handlers_.OnSessionLost] { h(); });
    return;
  }
  const auto waited = std::chrono::steady_clock::now() - sent;
  if (waited >= min_gap_) return Send(gen);
  lock.unlock();
  handlers_.Later(std::chrono::duration_cast<std::chrono::milliseconds>(min_gap_ - waited),
                  [this, gen] {
                    std::lock_guard relock(mu_);
                    if (gen == gen_) Send(gen);
                  });
}

}  // namespace talvenor::client
