#pragma once
// The cache of all users with their rights, copied from USERS. Every remote function looks
// its caller up here, so lookups share one reader lock and a reload swaps a new list in
// whole: nobody ever sees a half-loaded cache.
//
// Thread use: any method from any thread. Lookups hand out copies.

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/store/user_cache.h"

namespace talvenor::store {

class TDBPool;

class TUserList {
 public:
  explicit TUserList(TDBPool& pool);

  // Refills the list from the store; a store failure throws and keeps the old list.
  void Load();

  std::optional<TUserCacheRecord> FindByUID(int32_t uid) const;
  // Logins are compared in upper case.
  std::optional<TUserCacheRecord> FindByLogin(std::string_view login) const;
  int32_t UIDOf(std::string_view login) const;  // -1 when unknown
  std::vector<std::string> Logins() const;      // in UID order
  std::vector<TUserCacheRecord> All() const;    // in UID order

 private:
  TDBPool& pool_;
  mutable std::shared_mutex mu_;
  std::vector<TUserCacheRecord> users_;
  std::unordered_map<std::string, size_t> by_login_;  // upper-cased login: the lowest UID
  std::unordered_map<int32_t, size_t> by_uid_;
};

}  // namespace talvenor::store
