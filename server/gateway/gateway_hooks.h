#pragma once
// What the gateway needs from the server that hosts it: the server's own user store and
// rights, its event log, and its user events. The server fills these in; the gateway knows
// nothing else of it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace talvenor::gateway {

enum class TLoginCheck { Ok, UnknownUser, WrongPassword };

// A remote session began or ended, as the gateway's groups show it: a desktop session
// ("desk") lasts while a viewer is a member of a host's group "idesk" or "desk", a file
// session ("file") while one user is a member of the other's group "file".
struct TRemoteSession {
  std::string Kind;           // "desk" or "file"
  std::string Owner, Member;  // the names they logged in with
  bool OwnerAdmin = false, MemberAdmin = false;  // rights when the session began
  TDateTime Start;            // server time
  bool Ended = false;
  int32_t Seconds = 0;  // when ended: how long it lasted
};

struct TGatewayHooks {
  // Checks a login and its password against the server's users, from the caller `peer`
  // ("address:port"), which the server's password-guessing throttle counts by. Runs on a
  // worker thread without the gateway lock and may take tens of milliseconds (a password
  // hash). Throws when it cannot or will not decide (no server, store failure, too many
  // failed attempts); the text goes to the client.
  std::function<TLoginCheck(const std::string& user, const std::string& password,
                            const std::string& peer)>
      CheckLogin;
  // True when the login holds the user-administration right now. Runs under the gateway
  // lock: it must be quick and must not call back into the gateway.
  std::function<bool(const std::string& user)> IsAdmin;
  // One line for the server's event log. Any thread, may run under the gateway lock.
  std::function<void(std::string_view text)> Log;
  // A user's first login and final logout. They run on the executor the gateway was given
  // (the server's main thread), never under the gateway lock.
  std::function<void(const std::string& user)> OnUserLogin;
  std::function<void(const std::string& user)> OnUserLogout;
  // Each remote session's start and end, on the worker thread that saw it, after the
  // gateway lock; in the order they happened for one pair of users.
  std::function<void(const TRemoteSession& session)> OnRemoteSession;
};

}  // namespace talvenor::gateway
