#pragma once
// What a portal client (and each module) knows of other users: the info record each one
// last sent and how many "logged in"/"joined" notices it has open. Thread-safe.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/value.h"

namespace talvenor::remote {

class TRemoteUsers {
 public:
  // One more open notice; an info record replaces the stored one.
  void Up(std::string_view user, const TValue& info);
  // One less; at zero the user is forgotten.
  void Down(std::string_view user);
  void Clear();
  // A copy of the info last received (empty if none).
  TRecord Info(std::string_view user) const;
  int Count(std::string_view user) const;

 private:
  struct TEntry {
    TRecord Info;
    int Count = 0;
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, TEntry> users_;  // by upper-cased name
};

// The gateway's word on who holds the user-administration right: the last attestation
// received for each user. Thread-safe.
class TAttestations {
 public:
  void Set(std::string_view user, bool admin);
  bool IsAdmin(std::string_view user) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, bool> admins_;  // by upper-cased name
};

}  // namespace talvenor::remote
