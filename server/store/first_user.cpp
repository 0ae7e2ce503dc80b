#include "server/store/first_user.h"

#include "common/ini_file.h"
#include "common/secret.h"
#include "server/store/password.h"

#include <stdexcept>

namespace talvenor::store {

std::string FirstUserPassword(TIniFile& ini, const TSecretBox& box) {
  static constexpr const char* kSection = "DB";
  static constexpr const char* kKey = "FirstUserPassword";
  const std::string stored = ini.ReadString(kSection, kKey);
  std::string plain = ini.ReadSecret(kSection, kKey, box);
  bool write = !TSecretBox::IsProtected(stored);
  if (plain.empty()) {
    plain = GeneratePassword();
    write = true;
  }
  if (write) {
    ini.WriteSecret(kSection, kKey, plain, box);
    try {
      ini.UpdateFile();
    } catch (const std::runtime_error&) {
      // Settings that this account may read but not write (the packaged server's, owned by
      // root): the password is only in the text that names it, which the caller keeps.
    }
  }
  return plain;
}

}  // namespace talvenor::store
