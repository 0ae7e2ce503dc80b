#include "net/waiting_calls.h"

#include <mutex>
#include <unordered_map>

#include "net/server_module.h"

namespace talvenor::net {

struct TWaitingCalls::TState {
  struct TEntry {
    TDelayedCallRef Call;
    bool MissedWake = false;
  };
  mutable std::mutex Mu;
  // Heterogeneous lookup would spare a copy of the key; the keys are short logins.
  std::unordered_map<std::string, TEntry> Entries;
  size_t Calls = 0;

  // Under Mu.
  TEntry* Find(std::string_view key) {
    const auto it = Entries.find(std::string(key));
    return it == Entries.end() ? nullptr : &it->second;
  }
  void Erase(std::string_view key) { Entries.erase(std::string(key)); }

  bool Forget(std::string_view key, const TDelayedCall& call) {
    std::lock_guard lock(Mu);
    TEntry* e = Find(key);
    if (!e || e->Call.get() != &call) return false;
    e->Call.reset();
    --Calls;
    if (!e->MissedWake) Erase(key);
    return true;
  }
};

TWaitingCalls::TWaitingCalls(TWaitingRules rules)
    : rules_(rules), state_(std::make_shared<TState>()) {}

TWaitingCalls::~TWaitingCalls() = default;

bool TWaitingCalls::ParkAs(TCallContext& ctx, std::string key, std::chrono::milliseconds timeout) {
  // The park tells the table when it ends; by then the table may be gone.
  TDelayedCallRef call = ctx.Park(timeout, [weak = std::weak_ptr<TState>(state_), key](
                                               const TDelayedCall& ended) {
    if (const auto state = weak.lock()) state->Forget(key, ended);
  });
  // The kept wake is looked at and the call put in its place under one lock, so that no
  // wake can fall between the two.
  TDelayedCallRef replaced;
  bool woken_before = false;
  {
    std::lock_guard lock(state_->Mu);
    TState::TEntry& e = state_->Entries[key];
    if (rules_.KeepMissedWake && e.MissedWake) {
      e.MissedWake = false;
      woken_before = true;
      if (!e.Call) state_->Erase(key);
    } else {
      replaced = std::move(e.Call);
      if (!replaced) ++state_->Calls;
      e.Call = std::move(call);
    }
  }
  if (woken_before) {
    ctx.Unpark();
    return false;
  }
  if (replaced && rules_.WakeReplaced) replaced->Wake();
  return true;
}

void TWaitingCalls::Hold(std::string key, TDelayedCallRef call) {
  TDelayedCallRef replaced;
  {
    std::lock_guard lock(state_->Mu);
    TState::TEntry& e = state_->Entries[std::move(key)];
    replaced = std::move(e.Call);
    if (!replaced) ++state_->Calls;
    e.Call = std::move(call);
    e.MissedWake = false;
  }
  if (replaced && rules_.WakeReplaced) replaced->Wake();
}

bool TWaitingCalls::Wake(std::string_view key) {
  TDelayedCallRef call;
  {
    std::lock_guard lock(state_->Mu);
    TState::TEntry* e = state_->Find(key);
    if (e && e->Call) {
      call = std::move(e->Call);
      --state_->Calls;
      state_->Erase(key);
    } else if (rules_.KeepMissedWake) {
      state_->Entries[std::string(key)].MissedWake = true;
    }
  }
  if (!call) return false;
  call->Wake();
  return true;
}

void TWaitingCalls::Release(std::string_view key) {
  TDelayedCallRef call;
  {
    std::lock_guard lock(state_->Mu);
    if (TState::TEntry* e = state_->Find(key)) {
      call = std::move(e->Call);
      if (call) --state_->Calls;
      state_->Erase(key);
    }
  }
  if (call) call->Wake();
}

void TWaitingCalls::ClearWake(std::string_view key) {
  std::lock_guard lock(state_->Mu);
  TState::TEntry* e = state_->Find(key);
  if (!e) return;
  e->MissedWake = false;
  if (!e->Call) state_->Erase(key);
}

bool TWaitingCalls::Forget(std::string_view key, const TDelayedCall& call) {
  return state_->Forget(key, call);
}

bool TWaitingCalls::Waiting(std::string_view key) const {
  std::lock_guard lock(state_->Mu);
  const TState::TEntry* e = state_->Find(key);
  return e && e->Call;
}

size_t TWaitingCalls::Count() const {
  std::lock_guard lock(state_->Mu);
  return state_->Calls;
}

}  // namespace talvenor::net
