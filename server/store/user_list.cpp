#include "server/store/user_list.h"

#include <mutex>

#include "common/text.h"
#include "server/store/db_pool.h"
#include "server/store/user_rows.h"

namespace talvenor::store {

TUserList::TUserList(TDBPool& pool) : pool_(pool) {}

void TUserList::Load() {
  std::vector<TUserCacheRecord> users;
  {
    TDBConnection c(pool_);
    users = ReadUsers(*c);
  }
  std::unordered_map<std::string, size_t> by_login;
  std::unordered_map<int32_t, size_t> by_uid;
  for (size_t i = 0; i < users.size(); ++i) {
    by_login.emplace(users[i].LoginUpper, i);  // in UID order: the lowest UID wins
    by_uid.emplace(users[i].UID, i);
  }
  std::unique_lock lock(mu_);
  users_.swap(users);
  by_login_.swap(by_login);
  by_uid_.swap(by_uid);
  // The old list goes when `users` leaves, outside the lock.
}

std::optional<TUserCacheRecord> TUserList::FindByUID(int32_t uid) const {
  std::shared_lock lock(mu_);
  const auto it = by_uid_.find(uid);
  return it == by_uid_.end() ? std::nullopt : std::optional(users_[it->second]);
}

std::optional<TUserCacheRecord> TUserList::FindByLogin(std::string_view login) const {
  const std::string key = UpperCase(login);
  std::shared_lock lock(mu_);
  const auto it = by_login_.find(key);
  return it == by_login_.end() ? std::nullopt : std::optional(users_[it->second]);
}

int32_t TUserList::UIDOf(std::string_view login) const {
  const std::string key = UpperCase(login);
  std::shared_lock lock(mu_);
  const auto it = by_login_.find(key);
  return it == by_login_.end() ? -1 : users_[it->second].UID;
}

std::vector<std::string> TUserList::Logins() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  out.reserve(users_.size());
  for (const TUserCacheRecord& u : users_) out.push_back(u.Login);
  return out;
}

std::vector<TUserCacheRecord> TUserList::All() const {
  std::shared_lock lock(mu_);
  return users_;
}

}  // namespace talvenor::store
