#pragma once
// Signing users in and out: the password check (with the guessing throttle), registration of
// unknown logins, the login result, the first and second session, and sign-out.
//
// A "Login" runs in two steps so that no thread ever sleeps in it: Check does the checks
// and, when the user is online elsewhere, pushes "logged in again" to the earlier client and
// asks the caller to wait kReloginWait (the function module parks the call) before
// Complete makes the login result and the session. A "Login2" right after its "Login"
// recognises the password that "Login" just checked by a keyed hash held in memory (a key
// made at random for each engine), instead of a second password hash of tens of
// milliseconds; any other password goes through the full check and fails as before.
//
// Failures throw TEngineError with the client's text; store failures throw the store's
// error. Thread use: any method from any thread; the checks run without any engine lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/domain.h"
#include "common/value.h"
#include "server/store/login_answer.h"
#include "server/store/login_throttle.h"
#include "server/store/password.h"
#include "server/store/resume_ticket.h"
#include "server/store/store_log.h"
#include "server/store/user_cache.h"
#include "server/store/user_rows.h"

namespace soci {
class session;
}

namespace talvenor::store {

class TDBPool;
class TUserList;
class TOnlineUsers;
class TPushRouter;
class TEncodedTables;

// A sign-in with an empty password while AllowEmptyPasswords is off.
extern const char* const kEmptyPasswordText;
// A sign-in with a ticket that is malformed, forged, expired, another user's, of an earlier
// generation, or while tickets are off: the client signs in with the password instead.
extern const char* const kTicketRefusedText;

struct TSignInOptions {
  bool AutoRegUsers = true;  // setting AutoRegUsers
  bool Config1C = true;      // setting ShowConfigButtons, sent as config1c
  // Setting RemoteSupportConsent, sent as supportconsent (older clients ignore it).
  TSupportConsent SupportConsent = TSupportConsent::Notify;
  TPasswordCost PasswordCost = TPasswordCost::Default();
  TThrottleSettings Throttle;
  // How long after a "Login" its password is recognised for "Login2" without a hash.
  std::chrono::seconds SecondLoginWindow{60};
  bool AllowEmptyPasswords = false;  // see TEngineOptions
  // Resumption tickets: the key that makes and checks them (none: tickets are off) and how
  // long one made now is valid.
  std::shared_ptr<const TTicketKey> TicketKey;
  std::chrono::seconds TicketLife{std::chrono::hours(24 * 14)};
};

// Told of every first sign-in and every end of one (the gateway keeps its users by them).
// Called on the thread that signed in or out, with no engine lock held.
struct TSignInEvents {
  std::function<void(const std::string& login)> OnUserLogin;
  std::function<void(const std::string& login)> OnUserLogout;
};

// What a password check without a sign-in found.
enum class TPasswordVerdict { Ok, UnknownUser, WrongPassword };

// The outcome of Check.
struct TSignInTicket {
  TUserCacheRecord User;
  // The user was online elsewhere: "logged in again" is pushed to that client, which
  // needs kReloginWait to fetch it before its session is replaced by Complete.
  bool WaitForOldSession = false;
};

class TSignIn {
 public:
  static constexpr std::chrono::milliseconds kReloginWait{3500};

  // Adds the data sets due to the user's rights to a login result, on the given connection.
  using TLoginDataSets =
      std::function<void(soci::session&, const TUserCacheRecord&, TLoginAnswer& result)>;

  // `tables` learns of the users this makes and of every LAST_ENTER it writes.
  TSignIn(TDBPool& pool, TUserList& users, TOnlineUsers& online, TPushRouter& pushes,
          TEncodedTables& tables, TSignInOptions options, TStoreLog log);

  // The checks of "Login" for `login` from `address` ("" when unknown), `session_id` being
  // the new session: an empty login, a login that can never be a user's (too long, a control
  // character, not UTF-8), the throttle, the user (registered when unknown and
  // auto-registration is on; each registration counts against the address's allowance), the
  // password.
  TSignInTicket Check(std::string_view login, std::string_view password, std::string_view address,
                      std::string_view session_id);
  // The same with a resumption ticket in place of the password (never registering anyone).
  // A refused ticket counts with the throttle as a wrong password does, and throws
  // kTicketRefusedText.
  TSignInTicket CheckTicket(std::string_view login, std::string_view ticket,
                            std::string_view address, std::string_view session_id);
  // A ticket for `user`, who has just proved its password; empty while tickets are off.
  std::string IssueTicket(const TUserCacheRecord& user);
  // The user of a Check that asked to wait, looked up again once the wait is over.
  TUserCacheRecord Resume(std::string_view login);
  // The rest of "Login": the login result, LAST_ENTER, and the session becomes the user's
  // first session (the others learn that the user came online).
  void Complete(const TUserCacheRecord& user, std::string_view login, std::string_view session_id,
                TLoginAnswer& result);
  // The same with the result decoded, its fields added to `result`.
  void Complete(const TUserCacheRecord& user, std::string_view login, std::string_view session_id,
                TRecord& result);
  // "Login2": the session becomes the user's second session.
  // `is_ticket`: `password` is the resumption ticket the "Login" before it showed.
  void Second(std::string_view login, std::string_view password, std::string_view address,
              std::string_view session_id, bool is_ticket = false);
  // The password check alone, for the gateway's login (a valid resumption ticket of the user
  // passes as its password): the same throttle as "Login", and an
  // unknown login is never registered here. An empty login is unknown. A refused attempt
  // (a login of a form no user can have, a closed login or address) throws TEngineError with
  // the client's text and runs no hash.
  TPasswordVerdict VerifyPassword(std::string_view login, std::string_view password,
                                  std::string_view address);
  // Ends the first session; any other session id changes nothing. True when it ended.
  bool Logout(std::string_view login, std::string_view session_id);
  // Ends the login whatever its sessions, which keep `reason` for their later calls. True
  // when it was online.
  bool EndLogin(std::string_view login, std::string_view reason);

  // Passwords may have changed: no "Login2" is let through by an earlier "Login" any more.
  void ForgetPasswords();

  void SetLoginDataSets(TLoginDataSets fill);  // before the engine serves calls
  void SetEvents(TSignInEvents events);        // likewise
  TLoginThrottle& Throttle() { return throttle_; }
  const TSignInOptions& Options() const { return options_; }

 private:
  using TMac = std::array<unsigned char, 32>;
  struct TRecent {
    TMac Mac;
    std::chrono::steady_clock::time_point Until;
  };

  // The stored user checked against the password, with the throttle's bookkeeping: set when
  // `verdict` is Ok. A refused attempt throws TEngineError.
  std::optional<TStoredUser> Verify(std::string_view login, std::string_view password,
                                    std::string_view address, bool may_register, bool& created,
                                    TPasswordVerdict& verdict);
  // The same for "Login" and "Login2", whose every failure throws the client's text.
  TStoredUser VerifyOrThrow(std::string_view login, std::string_view password,
                            std::string_view address, bool may_register, bool& created);
  // The stored password against the given one, a wrong one counted by the throttle; the
  // rehash of an older stored value on the way. False for a wrong password, and for one the
  // throttle closed meanwhile (`refused` then tells for how long).
  bool CheckStored(const TStoredUser& u, std::string_view login, std::string_view password,
                   std::string_view address, std::chrono::seconds& refused);
  TStoredUser Register(std::string_view login, std::string_view password, bool& created);
  // The stored user a valid ticket names for `login`; every refusal throws.
  TStoredUser VerifyTicket(std::string_view login, std::string_view ticket,
                           std::string_view address);
  // The stored user a valid, unexpired ticket of the current generation names for `login`.
  std::optional<TStoredUser> UserOfTicket(std::string_view login, std::string_view ticket);
  // The relogin notice to the user's earlier client, when it is online elsewhere.
  TSignInTicket Admit(TStoredUser u, std::string_view login, std::string_view secret,
                      std::string_view address, std::string_view session_id);
  TMac MacOf(const std::string& key, std::string_view password) const;
  void Remember(std::string_view login, std::string_view password);
  bool Recognised(std::string_view login, std::string_view password);
  void Log(const std::string& text) const;

  TDBPool& pool_;
  TUserList& users_;
  TOnlineUsers& online_;
  TPushRouter& pushes_;
  TEncodedTables& tables_;
  const TSignInOptions options_;
  const TStoreLog log_;
  TLoginThrottle throttle_;
  TLoginDataSets login_data_sets_;
  TSignInEvents events_;

  std::mutex register_mu_;  // one auto-registration at a time, so a login is made only once

  std::array<unsigned char, 32> key_{};  // for MacOf, random per engine
  std::mutex recent_mu_;
  std::unordered_map<std::string, TRecent> recent_;  // by upper-cased login
};

}  // namespace talvenor::store
