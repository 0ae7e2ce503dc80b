#pragma once
// Secrets kept in settings files (the store's password, the sign-in password) are stored
// sealed with a key that only the owning user can read. A sealed value carries the prefix
// "tvs1:"; a value without it is taken as plain text from an older file.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvenor {

class TSecretError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSecretBox {
 public:
  // The key file is made (32 random bytes, mode 0600) the first time it is needed.
  explicit TSecretBox(std::filesystem::path key_file);

  // $XDG_CONFIG_HOME/talvenor/secret.key, or ~/.config/talvenor/secret.key.
  static std::filesystem::path DefaultKeyFile();

  static constexpr std::string_view kPrefix = "tvs1:";
  static bool IsProtected(std::string_view stored) { return stored.starts_with(kPrefix); }

  std::string Protect(std::string_view plain) const;
  // Plain values pass through unchanged. A sealed value that was altered, or sealed with
  // another key, throws TSecretError.
  std::string Unprotect(std::string_view stored) const;

  const std::filesystem::path& KeyFile() const { return key_file_; }

 private:
  std::string Key() const;
  std::filesystem::path key_file_;
};

}  // namespace talvenor
