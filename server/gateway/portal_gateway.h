#pragma once
// The remote-support gateway "/$rdgate": a remote-function module on the server's listener
// that relays messages between logged-in portal clients (see docs/protocol.md, "Portal
// gateway"). It never looks into the messages. It attests to each recipient which senders
// hold the user-administration right, so that remote-support modules can admit viewers on
// the server's word rather than on a client's.
//
// Threads: the functions run on the listener's worker threads. One gateway lock guards the
// tables and the user store; it is never held while a password is checked or while a call
// waits (a held "Get" or "Put" is a parked call), and parked calls are woken and user events
// raised only after it is released.
//
//   gateway::TPortalGateway gate(hooks, options);
//   server.Handle(gate.Module()->Path(), gate.Module());

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "net/executor.h"
#include "net/server_module.h"
#include "server/gateway/gate_tables.h"
#include "server/gateway/gate_user_access.h"
#include "server/gateway/gateway_hooks.h"
#include "server/gateway/user_params.h"

namespace talvenor::gateway {

struct TGatewayOptions {
  std::string ModuleFileName = "/$rdgate";
  // Lifetime of a session without calls; each "Get" sets TimeoutDataSend for its session.
  std::chrono::seconds AutoSessionsLive{600};
  // A session that has not logged in lives at most this long; a refused "LogIn" keeps none.
  std::chrono::seconds NewSessionsLive{30};
  std::chrono::seconds TimeoutDataSend{20};
  // How long a "Get" or "Put" is held waiting (0: never held).
  std::chrono::seconds TimeoutResponse{20};
  bool AutoRegisterUsers = true;
  // The user store's file; empty keeps it in memory for the life of the process.
  std::filesystem::path InfoFileName;
  bool AutoSaveInfo = true;
  size_t MaxParamsBytes = kMaxParamsBytes;
  // Data queued for one recipient and not yet fetched; beyond it a "Put" is refused.
  size_t MaxQueueBytes = size_t{64} << 20;
  // How much of a sender's data may wait in its recipients' queues before its "Put" is held
  // until they fetch; 0 holds every "Put" that queued data until all of it was fetched.
  // A window lets the sender's next upload overlap the recipients' download.
  size_t FlowWindowBytes = size_t{256} << 10;
  // Where OnUserLogin and OnUserLogout run (the server's main thread); empty: on the worker
  // thread, after the lock.
  net::TExecutor UserEvents;
};

class TPortalGateway {
 public:
  TPortalGateway(TGatewayHooks hooks, TGatewayOptions options = {},
                 std::unique_ptr<TPortalUserAccess> store = nullptr);
  ~TPortalGateway();
  TPortalGateway(const TPortalGateway&) = delete;
  TPortalGateway& operator=(const TPortalGateway&) = delete;

  const std::shared_ptr<net::TServerModule>& Module() const { return module_; }
  // The number of users logged in.
  size_t ActiveUserCount() const;
  // Ends the user's login at once with all its groups, announcements and held calls (the
  // server's administrator deleted the user or took a right away). Its sessions' later
  // calls are told that the login ended. Nothing happens for a user not logged in.
  void EndLogin(const std::string& user);
  // Whether `member` is in the group `group` of `owner` now (a desktop host's "desk" and
  // "idesk", a file connection's "file"): the server takes a client's report of a remote
  // session's work only while the gateway knows that session.
  bool InGroup(const std::string& owner, const std::string& member, std::string_view group) const;

 private:
  struct TSessionLogin {
    bool LoggedIn = false;
    std::string User, ID, Peer;
  };
  static TSessionLogin SessionLogin(net::TSession& s);
  static void MarkSession(net::TSession& s, const std::string& user, const std::string& id,
                          const std::string& peer);

  template <class F>
  auto Locked(F&& work);
  void Finish(TAfterUnlock& after);
  void SaveStore();

  void Register();
  TValue LogIn(net::TCallContext& ctx, bool relogin);
  TValue LogOut(net::TCallContext& ctx);
  TValue Announce(net::TCallContext& ctx, bool host);
  TValue Put(net::TCallContext& ctx);
  TValue Get(net::TCallContext& ctx);
  TValue UserParams(net::TCallContext& ctx, char op);
  // The caller's login when the session carries the current one; throws otherwise.
  TUserState& RequireCurrent(net::TCallContext& ctx, const TSessionLogin& s, const char* log_text);
  void SessionClosed(net::TSession& s);

  const TGatewayHooks hooks_;
  const TGatewayOptions options_;
  std::shared_ptr<net::TServerModule> module_;
  mutable std::mutex mu_;  // the gateway lock
  std::unique_ptr<TPortalUserAccess> store_;
  TGateTables tables_;
};

}  // namespace talvenor::gateway
