#pragma once
// A portal module: what hangs on a portal client and gives its messages meaning (desktop
// host, desktop control, file transfer). The client hands every event to each linked
// module, in link order, on the network thread that received it (a module that touches
// windows hands over to the UI thread itself). The base versions do nothing unless said.
//
// Remote support runs only between an administrator and a user, on the server's word: a
// module that shows a desktop or touches files admits a peer only when SenderIsAdmin(peer)
// holds, which is the gateway's attestation and never what a client says of itself.
//
// Modules are shared objects: link with SetClient(client) and unlink with SetClient(null)
// before letting go.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/remote/portal/portal_types.h"
#include "client/remote/portal/remote_users.h"
#include "common/value.h"

namespace talvenor::remote {

class TAbsPortalClient;

class TPModule : public TPortalComponent, public std::enable_shared_from_this<TPModule> {
 public:
  TPModule() = default;
  ~TPModule() override = default;

  // Links this module to `client` (unlinking it from any other), or unlinks it (null).
  void SetClient(const std::shared_ptr<TAbsPortalClient>& client);
  std::shared_ptr<TAbsPortalClient> Client() const;

  // Clears the subscribers and the remote user infos.
  virtual void HandleModuleReset();
  // A module this one follows (AddModule) is going away; the base forgets it.
  virtual void HandleModuleUnlinked(TPModule& module);
  // The put channel can take more: a "Put" is about to go out (the first after a pause, or
  // the next one once the gateway has answered the last). Once per "Put", on the put
  // strand, outside every client lock; what the module queues now goes out with it. A
  // module whose sending is paced by the channel (desktop frames, file chunks) sends here,
  // and so never runs ahead of what its receivers take.
  virtual void HandleCanSend() {}
  virtual void HandleLogIn() {}
  virtual void HandleLogOut() {}
  virtual void HandleError(const std::string&) {}
  virtual void HandleFatalError(const std::string&) {}
  virtual void HandleStart(const TValue&) {}
  virtual void HandleParams(const TValue&) {}
  virtual void BeginIncoming() {}
  // The base versions count the user's open notices and keep its info.
  virtual void HandleUserLoggedIn(const std::string& user, const TValue& info);
  virtual void HandleUserLoggedOut(const std::string& user);
  virtual void HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                                       const std::string& user);
  virtual void HandleUserLeftMyGroup(const std::string& group, const std::string& user);
  virtual void HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                                      const std::string& user);
  virtual void HandleLeftUsersGroup(const std::string& group, const std::string& user);
  // A function record from `user`.
  virtual void HandleUserData(const std::string& /*user*/, const TFunction& /*data*/) {}
  virtual void EndIncoming() {}
  // Files to send to `user` (absolute paths), handed on by a module this one follows: the
  // desktop host's "COPY" gives its clipboard's files to the file transfer. The base
  // ignores them.
  virtual void HandleSendFiles(const std::string& /*user*/,
                               const std::vector<std::string>& /*paths*/) {}

  // Users this module serves. Adding or dropping one raises OnUserJoined or OnUserLeft.
  bool AddSubscriber(const std::string& user);
  bool RemoveSubscriber(const std::string& user);
  bool IsSubscriber(const std::string& user) const;
  size_t SubscriberCount() const;
  std::vector<std::string> Subscribers() const;
  void ClearSubscribers();

  // Modules that follow this one (the desktop host drives the file transfer).
  void AddModule(const std::shared_ptr<TPModule>& module);
  void RemModule(const TPModule* module);
  std::vector<std::shared_ptr<TPModule>> Modules() const;

  // Allow starts true; without a handler access is granted.
  std::function<void(const std::string& user, bool& allow)> OnQueryAccess;
  std::function<void(const std::string& user)> OnUserJoined;
  std::function<void(const std::string& user)> OnUserLeft;
  bool QueryAccess(const std::string& user) const;

  TRecord RemoteUserInfo(const std::string& user) const;
  int RemoteUserCount(const std::string& user) const;

  // The gateway's last word on `user` holding the user-administration right; false without
  // a client or any word.
  bool SenderIsAdmin(const std::string& user) const;
  // The one rule for letting a peer view or control this desktop or touch its files: the
  // gateway attests the peer as an administrator, and OnQueryAccess allows it.
  bool AdmitPeer(const std::string& user) const;

 private:
  friend class TAbsPortalClient;
  void SetClientLink(const std::weak_ptr<TAbsPortalClient>& client);

  mutable std::mutex mu_;
  std::weak_ptr<TAbsPortalClient> client_;
  std::unordered_map<std::string, std::string> subscribers_;  // upper-cased → as given
  std::vector<std::weak_ptr<TPModule>> modules_;
  TRemoteUsers remote_users_;
};

}  // namespace talvenor::remote
