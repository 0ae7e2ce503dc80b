#include "common/domain.h"

namespace talvenor {

const char* RoleColumn(TRole r) {
  switch (r) {
    case r1C: return "ROLE_1C";
    case rChat: return "ROLE_CHAT";
    case rAdminUsers: return "ROLE_ADMIN_USERS";
    case rAdminBases: return "ROLE_ADMIN_BASES";
  }
  return "";
}

}  // namespace talvenor
