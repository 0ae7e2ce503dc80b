#pragma once
// The text of a failure for the server's log. The store's driver adds the statement and
// the values bound to it; the values may be passwords (of users, of 1C logins), so they are
// left out: the statement and the driver's own message stay, which is what one needs to
// find the fault.

#include <exception>
#include <string>

namespace talvenor::store {

std::string StoreErrorText(const std::exception& e);

}  // namespace talvenor::store
