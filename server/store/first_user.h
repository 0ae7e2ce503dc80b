#pragma once
// The initial password of the first user "admin" is never built into the program: it comes
// from the setting FirstUserPassword of section DB in "ConfigServer.ini", kept sealed.

#include <string>

namespace talvenor {
class TIniFile;
class TSecretBox;
}  // namespace talvenor

namespace talvenor::store {

// The configured first-user password in plain text, for CreateDatabase and for the success
// text that names it. When the setting is empty, a strong random password is made, stored
// sealed in the setting (the file is written, when this account may) and returned. A plain value that an operator
// typed into the file is used and sealed in its place.
std::string FirstUserPassword(TIniFile& ini, const TSecretBox& box);

}  // namespace talvenor::store
