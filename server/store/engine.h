#pragma once
// The server's core object: the cache of all users with their rights, the table of online
// users with their session ids and waiting poll calls, and the per-user push queues.
//
// Locks: the users lock guards the cache and the session table; the queue lock (inside the
// push queue) guards the queue files. The engine never holds both at once, and a waiting
// call is always woken after every lock is released.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "net/delayed_call.h"
#include "server/store/password.h"
#include "server/store/push_queue.h"
#include "server/store/store_log.h"
#include "server/store/user_cache.h"

namespace soci {
class session;
}

namespace talvenor::store {

class TDBPool;

// A failure whose text travels to the client as the error of the remote call.
class TEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a password check without a sign-in found.
enum class TPasswordVerdict { Ok, UnknownUser, WrongPassword };

struct TEngineOptions {
  // The server's home folder: it holds "Data" (the queues).
  std::filesystem::path ProgramFolder;
  // Where the queues go; empty chooses "Data" in ProgramFolder, with the temporary folder
  // as fall-back.
  std::filesystem::path DataFolder;
  // The client program handed out as an update when it is newer than the client's version.
  std::filesystem::path ClientProgram;
  bool AutoRegUsers = true;  // setting AutoRegUsers
  bool Config1C = true;      // setting ShowConfigButtons, sent as config1c
  TPasswordCost PasswordCost = TPasswordCost::Default();
};

class TEngine {
 public:
  // How long a login waits after pushing "logged in again" to the user's earlier session.
  static constexpr std::chrono::milliseconds kReloginWait{3500};

  // Adds the data sets due to the user's rights to a login result, on the given connection.
  using TLoginDataSets =
      std::function<void(soci::session&, const TUserCacheRecord&, TRecord& result)>;

  // Loads the user cache at once; a store failure throws.
  TEngine(TDBPool& pool, TEngineOptions options, TStoreLog log = {});
  ~TEngine();
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // The user cache.
  void LoadUsers();
  std::optional<TUserCacheRecord> FindUserByUID(int32_t uid) const;
  std::optional<TUserCacheRecord> FindUserByLogin(std::string_view login) const;
  std::vector<std::string> LoginList() const;        // in UID order
  std::vector<TUserCacheRecord> Users() const;       // in UID order
  int32_t UIDOfLogin(std::string_view login) const;  // -1 when unknown

  // Sessions.
  bool IsOnline(std::string_view login) const;
  bool SessionValid(std::string_view login, std::string_view session_id) const;
  // The engine's part of the remote Login; failures throw TEngineError with the client's
  // text (store failures throw the store's error).
  void LoginUser(std::string_view login, std::string_view password, std::string_view version,
                 std::string_view session_id, TRecord& result);
  void RegisterFirst(int32_t uid, std::string_view login, std::string_view session_id);
  void LoginSecond(std::string_view login, std::string_view password, std::string_view session_id);
  // Ends the user's first session; any other session id changes nothing.
  void LogoutUser(std::string_view login, std::string_view session_id);
  // Checks a login and its password as a sign-in does, without signing in (the portal
  // gateway's login): the login must be in the user cache and the password must match its
  // stored one. A store failure throws.
  TPasswordVerdict VerifyPassword(std::string_view login, std::string_view password);

  // Waiting GetData calls.
  void SetWaitingCall(std::string_view login, net::TDelayedCallRef call);
  net::TDelayedCallRef TakeWaitingCall(std::string_view login);
  // Clears the waiting call only if it is still `call`, so that a poll ending late cannot
  // clear the newer poll that replaced it. True when it was cleared.
  bool ClearWaitingCall(std::string_view login, const net::TDelayedCallRef& call);
  void WakeUser(std::string_view login);

  // Push queues. A push is queued whether or not the user is online. A push that cannot be
  // written, or that is meant for a login the cache does not know, is logged and dropped;
  // the caller goes on.
  void Push(std::string_view login, const TValue& record);
  // The same with the record already encoded, for one record sent to many users.
  void PushEncoded(std::string_view login, std::string_view encoded);
  void PushToUID(int32_t uid, const TValue& record);
  std::optional<TPendingBatch> TakePending(std::string_view login, TDateTime check);

  TDBPool& Pool() const;
  const TEngineOptions& Options() const;
  const std::filesystem::path& DataFolder() const;
  void SetLoginDataSets(TLoginDataSets fill);  // before the engine serves calls
  void Log(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace talvenor::store
