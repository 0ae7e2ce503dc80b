#include "client/remote/portal/remote_users.h"

#include "common/text.h"

namespace talvenor::remote {

void TRemoteUsers::Up(std::string_view user, const TValue& info) {
  std::lock_guard lock(mu_);
  TEntry& e = users_[UpperCase(user)];
  ++e.Count;
  if (info.Kind() == TValueKind::Record) e.Info = info.AsRecord();
}

void TRemoteUsers::Down(std::string_view user) {
  std::lock_guard lock(mu_);
  const auto it = users_.find(UpperCase(user));
  if (it == users_.end()) return;
  if (--it->second.Count <= 0) users_.erase(it);
}

void TRemoteUsers::Clear() {
  std::lock_guard lock(mu_);
  users_.clear();
}

TRecord TRemoteUsers::Info(std::string_view user) const {
  std::lock_guard lock(mu_);
  const auto it = users_.find(UpperCase(user));
  return it == users_.end() ? TRecord() : it->second.Info;
}

int TRemoteUsers::Count(std::string_view user) const {
  std::lock_guard lock(mu_);
  const auto it = users_.find(UpperCase(user));
  return it == users_.end() ? 0 : it->second.Count;
}

void TAttestations::Set(std::string_view user, bool admin) {
  std::lock_guard lock(mu_);
  admins_[UpperCase(user)] = admin;
}

bool TAttestations::IsAdmin(std::string_view user) const {
  std::lock_guard lock(mu_);
  const auto it = admins_.find(UpperCase(user));
  return it != admins_.end() && it->second;
}

void TAttestations::Clear() {
  std::lock_guard lock(mu_);
  admins_.clear();
}

}  // namespace talvenor::remote
