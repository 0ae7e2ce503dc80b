#pragma once
// The portal client as its modules and its owner see it: login data, the access lists, the
// linked modules, what is known of other users, and the events. The protocol behind it is
// TPortalCli; the connections are THttpPortalClient's.
//
// Made and held as a shared object (std::make_shared). Events run as portal_types.h says;
// no event runs after Close() has returned on the events executor's thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/remote/portal/pmodule.h"
#include "client/remote/portal/portal_types.h"
#include "client/remote/portal/remote_users.h"
#include "common/value.h"
#include "net/executor.h"

namespace talvenor::remote {

class TAbsPortalClient : public TPortalComponent,
                         public std::enable_shared_from_this<TAbsPortalClient> {
 public:
  explicit TAbsPortalClient(net::TExecutor events);
  ~TAbsPortalClient() override;
  TAbsPortalClient(const TAbsPortalClient&) = delete;
  TAbsPortalClient& operator=(const TAbsPortalClient&) = delete;

  // Set the events before the client starts.
  TPortalEvents& Events() { return events_; }
  bool AutoSyncEvents() const { return auto_sync_.load(); }
  void SetAutoSyncEvents(bool on) { auto_sync_.store(on); }
  // No event is raised after this; the client stops its work.
  virtual void Close();

  // Login data. Values are trimmed. A change logs out first (see TPortalCli).
  std::string LoginUserName() const;
  virtual void SetLoginUserName(const std::string& name);
  virtual void SetLoginPassword(const std::string& password);
  // A record sent at login as "info" (null for none); others see it with the notices.
  TValue LoginUserInfo() const;
  void SetLoginUserInfo(TValue info);

  // True while logged in; setting true starts, false logs out.
  virtual bool Active() const = 0;
  virtual void SetActive(bool on) = 0;

  // Sending. Each call queues; the queue goes out with the next "Put".
  virtual void SendToUser(const std::string& user, TFunction rec) = 0;
  virtual void SendToMyGroup(const std::string& group, TFunction rec) = 0;
  virtual void AddUserToMyGroup(const std::string& user, const std::string& group) = 0;
  virtual void RemoveUserFromMyGroup(const std::string& user, const std::string& group) = 0;
  virtual void DisbandMyGroup(const std::string& group) = 0;
  virtual void LeaveUserGroup(const std::string& user, const std::string& group) = 0;
  // An empty "Put" unless something is queued already.
  virtual void SendPing() = 0;
  // Holds sending back; the last unlock sends what was queued meanwhile.
  virtual void LockSender() = 0;
  virtual void UnLockSender() = 0;
  // My stored gateway parameters ("User.Set", "User.Add", "User.Del").
  virtual void ParamSet(const std::string& name, TValue value) = 0;
  virtual void ParamAdd(const std::string& name, TValue value) = 0;
  virtual void ParamDel(const std::string& name, TValue value) = 0;
  // Drops the queued calls and closes both connections.
  virtual void Disconnect() = 0;
  virtual void Stop() = 0;

  // The access lists, mirrored to the gateway's stored parameters when GwStoreParams.
  bool GwStoreParams() const;
  void SetGwStoreParams(bool on);
  bool GRestrictAccess() const;
  void SetGRestrictAccess(bool on);
  std::vector<std::string> GUsers() const;
  void SetGUsers(const std::vector<std::string>& users);
  std::vector<std::string> GSuperUsers() const;
  void SetGSuperUsers(const std::vector<std::string>& users);
  // True for everyone while GRestrictAccess is false.
  bool inUserList(const std::string& user) const;
  bool isSuperUser(const std::string& user) const;
  std::string gUserListName(size_t i) const;
  std::string gSuperUserName(size_t i) const;
  size_t gUserListCount() const;
  size_t gSuperUserCount() const;

  // A copy of the info record last received for a user (empty if none).
  TRecord RemoteUserInfo(const std::string& user) const;
  int RemoteUserCount(const std::string& user) const;
  // The gateway's attestation: true when the latest batch (or group join notice) that came
  // from or named `user` said the user holds the user-administration right on the server.
  // Only the gateway can say so; nothing a client sends of itself counts.
  bool SenderIsAdmin(const std::string& user) const;

  // Modules, in link order (TPModule::SetClient calls these).
  void LinkModule(const std::shared_ptr<TPModule>& module);
  void UnlinkModule(const TPModule* module);
  std::vector<std::shared_ptr<TPModule>> Modules() const;

 protected:
  bool Closed() const { return closed_.load(); }
  std::string LoginPassword() const;
  void StoreLoginData(const std::string* name, const std::string* password);

  // Calls `fn` on each module, in link order; a module's exception is logged under `tag`.
  void ForModules(const char* tag, const std::function<void(TPModule&)>& fn);
  // Runs an event as AutoSyncEvents says.
  void Raise(std::function<void(const TPortalEvents&)> fn);
  void Log(const std::string& tag, const std::string& text);

  // The access lists from a "User.Get" answer.
  void ApplyStoredParams(const TRecord& params);

  // Each passes the event to the modules and then raises it.
  void DoLogIn();
  void DoLogOut();
  void DoParams(const TValue& data);
  void DoStart(const TValue& data);
  void DoError(const std::string& msg);
  void DoFatalError(const std::string& msg);
  void DoUserLoggedIn(const std::string& user, const TValue& info);
  void DoUserLoggedOut(const std::string& user);
  void DoUserJoinedMyGroup(const std::string& group, const TValue& info, const std::string& user);
  void DoUserLeftMyGroup(const std::string& group, const std::string& user);
  void DoJoinedUsersGroup(const std::string& group, const TValue& info, const std::string& user);
  void DoLeftUsersGroup(const std::string& group, const std::string& user);
  void DoUserData(const std::string& user, const TFunction& data);

  TRemoteUsers& RemoteUsers() { return remote_; }
  TAttestations& Attestations() { return admins_; }

 private:
  void SyncList(const char* param, std::vector<std::string>& list, std::vector<std::string>& synced,
                const std::vector<std::string>& wanted);

  const net::TExecutor events_exec_;
  TPortalEvents events_;
  std::atomic<bool> auto_sync_{true};
  std::atomic<bool> closed_{false};

  mutable std::mutex data_mu_;  // login data and access lists
  std::string user_, password_;
  TValue info_;
  bool gw_store_params_ = false;
  bool restrict_ = false;
  std::vector<std::string> users_, users_synced_, supers_, supers_synced_;

  mutable std::mutex modules_mu_;
  std::vector<std::shared_ptr<TPModule>> modules_;

  TRemoteUsers remote_;
  TAttestations admins_;
};

}  // namespace talvenor::remote
