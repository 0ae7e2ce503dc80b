#include "server/gateway/remote_sessions.h"

#include "common/text.h"

namespace talvenor::gateway {

std::string_view TRemoteSessions::KindOf(std::string_view group) {
  if (SameAscii(group, "desk") || SameAscii(group, "idesk")) return "desk";
  if (SameAscii(group, "file")) return "file";
  return {};
}

std::string TRemoteSessions::Key(std::string_view kind, const std::string& owner,
                                 const std::string& member) {
  // A name never holds a colon (user_name.h), so the parts cannot run into each other.
  return std::string(kind) + ":" + owner + ":" + member;
}

void TRemoteSessions::Joined(const std::string& owner_key, const std::string& member_key,
                             std::string_view group, TRemoteSession session,
                             std::vector<TRemoteSession>& events) {
  const std::string_view kind = KindOf(group);
  if (kind.empty()) return;
  const std::string key = Key(kind, owner_key, member_key);
  if (open_.contains(key)) return;
  session.Kind = std::string(kind);
  session.Start = TDateTime::Now();
  session.Ended = false;
  session.Seconds = 0;
  open_.emplace(key, TOpen{session, std::chrono::steady_clock::now()});
  events.push_back(std::move(session));
}

void TRemoteSessions::Left(const std::string& owner_key, const std::string& member_key,
                           std::string_view group, bool still_in_kind,
                           std::vector<TRemoteSession>& events) {
  const std::string_view kind = KindOf(group);
  if (kind.empty() || still_in_kind) return;
  const auto it = open_.find(Key(kind, owner_key, member_key));
  if (it == open_.end()) return;
  TRemoteSession s = std::move(it->second.Session);
  const auto lasted = std::chrono::steady_clock::now() - it->second.Since;
  open_.erase(it);
  s.Ended = true;
  // Rounded to the nearest second: a session of a moment is 0, never negative.
  s.Seconds = static_cast<int32_t>(
      std::chrono::round<std::chrono::seconds>(lasted).count());
  events.push_back(std::move(s));
}

}  // namespace talvenor::gateway
