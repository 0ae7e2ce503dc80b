#pragma once
// The gateway's exception texts and log words. Clients and operators know them; they are
// never translated.

namespace talvenor::gateway {

// Exceptions.
inline constexpr const char* kUsernameUndefined = "Username undefined.";
inline constexpr const char* kInvalidUsername = "Not a valid username. Use only A-Z and 0-9.";
inline constexpr const char* kNotRegisteredLogin = "User not registered. Access Denied.";
inline constexpr const char* kNotRegisteredLogout = "User not registered. Access denied.";
inline constexpr const char* kWrongPassword = "Wrong password. Access Denied.";
inline constexpr const char* kLoggedOut = "Logged out";
inline constexpr const char* kNotLoggedIn = "Not logged in";
inline constexpr const char* kDestinationUndefined = "Message destination undefined";
inline constexpr const char* kNotRecognized = "Message not recognized";
inline constexpr const char* kNotCompatible = "Your client is not compatible with this Gateway.";
inline constexpr const char* kNoServer = "The server is not running.";

// Log words, each after "user [peer]: ".
inline constexpr const char* kLogLoginCheck = "Login check";
inline constexpr const char* kLogReloginCheck = "Re-Login check";
inline constexpr const char* kLogLogoutCheck = "Logout check";
inline constexpr const char* kLogLoggedIn = "LOGGED IN";
inline constexpr const char* kLogLoggedOut = "LOGGED OUT";
inline constexpr const char* kLogHostStart = "HOST START";
inline constexpr const char* kLogHostStop = "HOST STOP";
inline constexpr const char* kLogControlStart = "CONTROL START";
inline constexpr const char* kLogControlStop = "CONTROL STOP";
inline constexpr const char* kLogNewUser = "NEW USER CREATED";
inline constexpr const char* kLogInvalidLogin = "INVALID LOGIN (User not Registered)";
inline constexpr const char* kLogInvalidLogout = "INVALID LOGOUT (User not Registered)";
inline constexpr const char* kLogPutNotLoggedIn = "(PUT) NOT LOGGED IN";
inline constexpr const char* kLogPutLoggedOut = "(PUT) User logged out";
inline constexpr const char* kLogGetNotLoggedIn = "(GET) NOT LOGGED IN";
inline constexpr const char* kLogGetLoggedOut = "(GET) User logged out";

}  // namespace talvenor::gateway
