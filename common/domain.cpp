#include "common/domain.h"

#include "common/text.h"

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

const char* SupportConsentText(TSupportConsent c) {
  switch (c) {
    case TSupportConsent::Notify: return "notify";
    case TSupportConsent::Ask: return "ask";
    case TSupportConsent::Silent: return "silent";
  }
  return "notify";
}

bool SupportConsentFromText(std::string_view text, TSupportConsent& c) {
  for (TSupportConsent v : {TSupportConsent::Notify, TSupportConsent::Ask, TSupportConsent::Silent}) {
    if (SameText(text, SupportConsentText(v))) {
      c = v;
      return true;
    }
  }
  return false;
}

}  // namespace talvenor
