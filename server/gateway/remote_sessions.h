#pragma once
// The remote sessions the gateway's groups make, with when each began. Not thread-safe: its
// owner (TGateTables) calls it under the gateway lock.

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/gateway/gateway_hooks.h"

namespace talvenor::gateway {

class TRemoteSessions {
 public:
  // The kind of session a group makes ("desk" for "desk" and "idesk", "file" for "file");
  // empty for other groups.
  static std::string_view KindOf(std::string_view group);

  // A member joined a group of the owner (keys are upper-cased names); `session` carries
  // the names and rights. A new session is added to `events`.
  void Joined(const std::string& owner_key, const std::string& member_key, std::string_view group,
              TRemoteSession session, std::vector<TRemoteSession>& events);
  // A member left a group of the owner; `still_in_kind` tells whether it is still in
  // another group of the same kind of that owner (a viewer moved from "idesk" to "desk").
  // An ended session is added to `events` with its length.
  void Left(const std::string& owner_key, const std::string& member_key, std::string_view group,
            bool still_in_kind, std::vector<TRemoteSession>& events);

  size_t OpenCount() const { return open_.size(); }

 private:
  struct TOpen {
    TRemoteSession Session;
    std::chrono::steady_clock::time_point Since;
  };
  static std::string Key(std::string_view kind, const std::string& owner, const std::string& member);
  std::unordered_map<std::string, TOpen> open_;
};

}  // namespace talvenor::gateway
