#include "client/remote/portal/pmodule.h"

#include <algorithm>

#include "client/remote/portal/abs_portal_client.h"
#include "common/text.h"

namespace talvenor::remote {

void TPModule::SetClient(const std::shared_ptr<TAbsPortalClient>& client) {
  std::shared_ptr<TAbsPortalClient> old = Client();
  if (old == client) return;
  if (old) old->UnlinkModule(this);
  if (client) client->LinkModule(shared_from_this());
}

std::shared_ptr<TAbsPortalClient> TPModule::Client() const {
  std::lock_guard lock(mu_);
  return client_.lock();
}

void TPModule::SetClientLink(const std::weak_ptr<TAbsPortalClient>& client) {
  std::lock_guard lock(mu_);
  client_ = client;
}

void TPModule::HandleModuleReset() {
  ClearSubscribers();
  remote_users_.Clear();
}

void TPModule::HandleModuleUnlinked(TPModule& module) {
  RemModule(&module);
}

void TPModule::HandleUserLoggedIn(const std::string& user, const TValue& info) {
  remote_users_.Up(user, info);
}
void TPModule::HandleUserLoggedOut(const std::string& user) {
  remote_users_.Down(user);
}
void TPModule::HandleUserJoinedMyGroup(const std::string&, const TValue& info,
                                       const std::string& user) {
  remote_users_.Up(user, info);
}
void TPModule::HandleUserLeftMyGroup(const std::string&, const std::string& user) {
  remote_users_.Down(user);
}
void TPModule::HandleJoinedUsersGroup(const std::string&, const TValue& info,
                                      const std::string& user) {
  remote_users_.Up(user, info);
}
void TPModule::HandleLeftUsersGroup(const std::string&, const std::string& user) {
  remote_users_.Down(user);
}

bool TPModule::AddSubscriber(const std::string& user) {
  {
    std::lock_guard lock(mu_);
    if (!subscribers_.emplace(UpperCase(user), user).second) return false;
  }
  if (OnUserJoined) OnUserJoined(user);
  return true;
}

bool TPModule::RemoveSubscriber(const std::string& user) {
  {
    std::lock_guard lock(mu_);
    if (subscribers_.erase(UpperCase(user)) == 0) return false;
  }
  if (OnUserLeft) OnUserLeft(user);
  return true;
}

bool TPModule::IsSubscriber(const std::string& user) const {
  std::lock_guard lock(mu_);
  return subscribers_.contains(UpperCase(user));
}

size_t TPModule::SubscriberCount() const {
  std::lock_guard lock(mu_);
  return subscribers_.size();
}

std::vector<std::string> TPModule::Subscribers() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [key, name] : subscribers_) out.push_back(name);
  return out;
}

void TPModule::ClearSubscribers() {
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mu_);
    for (const auto& [key, name] : subscribers_) gone.push_back(name);
    subscribers_.clear();
  }
  if (OnUserLeft)
    for (const std::string& user : gone) OnUserLeft(user);
}

void TPModule::AddModule(const std::shared_ptr<TPModule>& module) {
  std::lock_guard lock(mu_);
  modules_.push_back(module);
}

void TPModule::RemModule(const TPModule* module) {
  std::lock_guard lock(mu_);
  std::erase_if(modules_, [&](const std::weak_ptr<TPModule>& w) {
    const auto m = w.lock();
    return !m || m.get() == module;
  });
}

std::vector<std::shared_ptr<TPModule>> TPModule::Modules() const {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<TPModule>> out;
  for (const auto& w : modules_)
    if (auto m = w.lock()) out.push_back(std::move(m));
  return out;
}

bool TPModule::QueryAccess(const std::string& user) const {
  bool allow = true;
  if (OnQueryAccess) OnQueryAccess(user, allow);
  return allow;
}

TRecord TPModule::RemoteUserInfo(const std::string& user) const {
  return remote_users_.Info(user);
}

int TPModule::RemoteUserCount(const std::string& user) const {
  return remote_users_.Count(user);
}

bool TPModule::SenderIsAdmin(const std::string& user) const {
  const auto client = Client();
  return client && client->SenderIsAdmin(user);
}

bool TPModule::AdmitPeer(const std::string& user) const {
  return SenderIsAdmin(user) && QueryAccess(user);
}

}  // namespace talvenor::remote
