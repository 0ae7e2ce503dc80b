#pragma once
// One cached user: the columns of USERS that the engine needs on every call. Lookups hand
// out copies, so that no caller touches the cache outside its lock.

#include <cstdint>
#include <string>

#include "common/domain.h"

namespace talvenor::store {

struct TUserCacheRecord {
  int32_t UID = -1;
  int32_t PID = 0;
  std::string Login;       // as stored
  std::string LoginUpper;  // the lookup key
  bool Showing = false;
  bool Role1C = false;
  bool RoleChat = false;
  bool RoleAdminUsers = false;
  bool RoleAdminBases = false;

  TRoles Roles() const {
    TRoles r;
    if (Role1C) r.Include(r1C);
    if (RoleChat) r.Include(rChat);
    if (RoleAdminUsers) r.Include(rAdminUsers);
    if (RoleAdminBases) r.Include(rAdminBases);
    return r;
  }
};

}  // namespace talvenor::store
