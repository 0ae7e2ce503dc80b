#pragma once
// Who is online, as the pushes of the server tell it: login -> presence (TUserStatus).
// Logins are matched without regard to case. Emptied at every sign-in, because the server
// tells a newcomer about everyone online at that moment, and forgets presence when it
// restarts. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace talvenor::client {

class TActiveUsers {
 public:
  void Set(std::string_view login, int32_t status);
  // 0 (offline) for a login with no entry.
  int32_t Status(std::string_view login) const;
  void Clear();
  size_t size() const { return entries_.size(); }
  // Login (as first pushed) and status, in the order the logins first arrived.
  std::vector<std::pair<std::string, int32_t>> Entries() const;

 private:
  struct TEntry {
    std::string Login;
    int32_t Status = 0;
    size_t Order = 0;
  };
  std::unordered_map<std::string, TEntry> entries_;  // by lower-cased login
  size_t next_ = 0;
};

}  // namespace talvenor::client
