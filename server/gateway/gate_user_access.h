#pragma once
// The gateway's user store: one parameter record per portal user, made at the user's first
// accepted login. It keeps no password: the server's own user store decides every login.
// Not thread-safe; the gateway calls it under its lock.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/value.h"

namespace talvenor::gateway {

class TPortalUserAccess {
 public:
  virtual ~TPortalUserAccess() = default;

  // The whole store as one file. Loading an empty file empties the store; a file that cannot
  // be read or decoded throws and leaves the store as it was.
  virtual void LoadFromFile(const std::filesystem::path& file) = 0;
  virtual void SaveToFile(const std::filesystem::path& file) const = 0;

  virtual bool UserExists(std::string_view user) const = 0;
  // Throws net::TRemoteError "User "name" does not exist." for an unregistered user.
  void CheckUser(std::string_view user) const;
  // Makes an empty record for a user not yet registered.
  virtual void RegisterUser(std::string_view user) = 0;
  // A copy of the user's record; empty for an unregistered user.
  virtual TRecord UserParams(std::string_view user) const = 0;
  virtual void SetUserParams(std::string_view user, TRecord params) = 0;
};

// The built-in store, in memory (and in a file when the gateway is given one).
class TPortalGateUserAccess : public TPortalUserAccess {
 public:
  void LoadFromFile(const std::filesystem::path& file) override;
  void SaveToFile(const std::filesystem::path& file) const override;
  bool UserExists(std::string_view user) const override;
  void RegisterUser(std::string_view user) override;
  TRecord UserParams(std::string_view user) const override;
  void SetUserParams(std::string_view user, TRecord params) override;

 private:
  struct TEntry {
    std::string Name;  // as first registered
    TRecord Params;
  };
  std::unordered_map<std::string, TEntry> users_;  // by upper-cased name
};

}  // namespace talvenor::gateway
