#include "server/store/first_user.h"

#include "common/ini_file.h"
#include "common/secret.h"
#include "server/store/password.h"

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
    ini.UpdateFile();
  }
  return plain;
}

}  // namespace talvenor::store
