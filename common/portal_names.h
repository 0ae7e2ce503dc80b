#pragma once
// Names that the portal gateway and the portal clients share beyond the function and field
// names of the calls themselves.

#include <string_view>

namespace talvenor::portal {

// The gateway's word on which senders hold the user-administration right. The names hold a
// colon, which no portal user name may hold, so no sender can appear under them and no
// client can put them where a client looks for them.
//
// In a "Get" answer: a record {sender: true} naming each sender of that answer every one of
// whose items was queued while the sender held the right.
inline constexpr std::string_view kAdminsField = ":admins";
// In a group join notice: true when the user the notice names ("user") held the right when
// the notice was queued.
inline constexpr std::string_view kAdminField = ":admin";

// The module path of the gateway.
inline constexpr std::string_view kGatewayPath = "/$rdgate";

}  // namespace talvenor::portal
