#pragma once
// Portal user names: anything but empty, and without the four characters that the gateway's
// own records and answers reserve.

#include <string_view>

namespace talvenor::gateway {

// Throws net::TRemoteError with the client's text when the name is refused.
void CheckUserName(std::string_view user);

}  // namespace talvenor::gateway
