#pragma once
// The refusal of a login that can never be a user's (too long for the store, a control
// character, not UTF-8), with the client's text. The login itself is never repeated in the
// text: it may be a megabyte of anything.

#include <string>
#include <string_view>

#include "common/login_name.h"

namespace talvenor::store {

// "длиннее 100 знаков" and the like; LoginFaultText is the whole sentence.
std::string LoginFaultReason(TLoginFault fault);
std::string LoginFaultText(TLoginFault fault);

// Throws TEngineError with LoginFaultText when `login` is refused; an empty one passes.
void CheckLoginForm(std::string_view login);

}  // namespace talvenor::store
