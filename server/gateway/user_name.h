#pragma once
// Portal user names: anything but empty, without the four characters that the gateway's own
// records and answers reserve, and of a form a server login can have (common/login_name.h).

#include <string_view>

namespace talvenor::gateway {

// Throws net::TRemoteError with the client's text when the name is refused.
void CheckUserName(std::string_view user);

}  // namespace talvenor::gateway
