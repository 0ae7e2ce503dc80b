#pragma once
// The server's core object for one run of the server: it owns the parts that every remote
// function relies on, each with its own job and its own lock:
//
//   TUserList     the cache of all users with their rights (reader lock);
//   TOnlineUsers  who is online: sessions, waiting polls and presence (the online lock);
//   TPushRouter   the per-user push queues and the poll's batches (the queue lock);
//   TSignIn       sign-in and sign-out, with the password-guessing throttle;
//   TEncodedTables  the tables every administrator receives, encoded once per change;
//   TAuditTrail   the rows of the audit trail that belong to no store change.
//
// No engine method holds two of those locks at once, and waiting polls are always woken
// after every lock is released. docs/server-threads.md tells which thread calls what.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/domain.h"
#include "server/store/audit_trail.h"
#include "server/store/encoded_tables.h"
#include "server/store/engine_error.h"
#include "server/store/online_users.h"
#include "server/store/push_router.h"
#include "server/store/sign_in.h"
#include "server/store/store_log.h"
#include "server/store/user_list.h"

namespace talvenor::store {

class TDBPool;

struct TEngineOptions {
  // The server's home folder: it holds "Data" (the queues).
  std::filesystem::path ProgramFolder;
  // Where the queues go; empty chooses "Data" in ProgramFolder, with a private folder in the
  // temporary folder as fall-back.
  std::filesystem::path DataFolder;
  bool AutoRegUsers = true;  // setting AutoRegUsers
  bool Config1C = true;      // setting ShowConfigButtons, sent as config1c
  // Setting RemoteSupportConsent, sent as supportconsent.
  TSupportConsent SupportConsent = TSupportConsent::Notify;
  // Setting AllowEmptyPasswords: whether a user without a password may sign in with an
  // empty one. Off, an empty password is refused before any lookup.
  bool AllowEmptyPasswords = false;
  // Resumption tickets (setting TicketDays; 0 or no key: off).
  std::shared_ptr<const TTicketKey> TicketKey;
  int TicketDays = 14;
  TPasswordCost PasswordCost = TPasswordCost::Default();
  TThrottleSettings Throttle;
  TPresenceOptions Presence;
};

// The texts a shut-out session's calls get.
extern const char* const kAccountDeletedText;  // "Учетная запись удалена администратором."
extern const char* const kRightsChangedText;   // "Права изменены администратором. Войдите снова."

class TEngine {
 public:
  // Loads the user cache at once; a store failure throws.
  TEngine(TDBPool& pool, TEngineOptions options, TStoreLog log = {});
  ~TEngine();
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  TUserList& Users() { return users_; }
  const TUserList& Users() const { return users_; }
  TOnlineUsers& Online() { return online_; }
  const TOnlineUsers& Online() const { return online_; }
  TPushRouter& Pushes() { return pushes_; }
  TEncodedTables& Tables() { return tables_; }
  TSignIn& SignIn() { return sign_in_; }
  const TAuditTrail& Audit() const { return audit_; }

  // After a change of USERS: the cache is reloaded, the encoded users table is made again
  // at its next use, and no "Login2" is let through by the password an earlier "Login"
  // checked (it may have changed).
  void LoadUsers();

  // A login and its password checked as a sign-in checks them, without signing in (the
  // remote-support gateway's login), under the same password-guessing throttle; `address` is
  // the peer's address without its port ("" when unknown). A refused attempt throws
  // TEngineError with the client's text and runs no hash; a store failure throws.
  TPasswordVerdict VerifyPassword(std::string_view login, std::string_view password,
                                  std::string_view address = {});

  // Ends every session of the login at once (a deleted user, rights taken away): its
  // "/$MSG" sessions get `reason` at their waiting poll and every later call, and the
  // shut-out hook ends its other logins (the remote-support gateway). A deleted user's
  // queue files go too.
  void ShutOut(const TUserCacheRecord& user, std::string_view reason, bool deleted);
  // Set before the engine serves calls.
  void SetShutOutHook(std::function<void(const std::string& login)> hook);

  TDBPool& Pool() const { return pool_; }
  const TEngineOptions& Options() const { return options_; }
  const std::filesystem::path& DataFolder() const { return pushes_.DataFolder(); }
  void Log(std::string_view text) const;

 private:
  TDBPool& pool_;
  const TEngineOptions options_;
  const TStoreLog log_;
  TUserList users_;
  TOnlineUsers online_;
  TPushRouter pushes_;
  TEncodedTables tables_;
  TSignIn sign_in_;
  TAuditTrail audit_;
  std::function<void(const std::string& login)> shut_out_hook_;
};

}  // namespace talvenor::store
