#include "server/gateway/user_name.h"

#include "common/login_name.h"
#include "net/server_module.h"
#include "server/gateway/gate_texts.h"

namespace talvenor::gateway {

void CheckUserName(std::string_view user) {
  if (user.empty()) throw net::TRemoteError(kUsernameUndefined);
  // The text asks for letters and digits; only these four are refused, so that every login
  // of the server can use the portal.
  if (user.find_first_of("\":;=") != std::string_view::npos)
    throw net::TRemoteError(kInvalidUsername);
  // Nor a name no server login can be: too long, a control character, not UTF-8.
  if (LoginFault(user)) throw net::TRemoteError(kInvalidUsername);
}

}  // namespace talvenor::gateway
