#pragma once
// The portal protocol over two remote-call channels to the gateway: the get channel carries
// the start calls and the endless receive poll, the put channel sending, parameters and
// logout. Both log in by themselves before their first call, with the same login, so the
// gateway sees two sessions of it.
//
// Threads: each channel delivers its results on its own strand; batches are handled on the
// get strand, the modules' turn to send (HandleCanSend) comes on the put strand. The client
// lock guards the login state, the ticks, the send flags and the send queue; it is never held
// while a call is made or a module runs.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "client/remote/portal/abs_portal_client.h"
#include "client/remote/portal/send_queue.h"
#include "net/client_module.h"

namespace talvenor::remote {

class TPortalCli : public TAbsPortalClient {
 public:
  explicit TPortalCli(net::TExecutor events);
  ~TPortalCli() override;

  // Announce this client as a host ("Host" on) / as a control ("Control" on). A change
  // while logged in logs out first.
  bool UserVisible() const;
  void SetUserVisible(bool on);
  bool UserNotify() const;
  void SetUserNotify(bool on);
  TPCompressLevel DataCompress() const;
  void SetDataCompress(TPCompressLevel level);
  // Re-sends of a call whose connection failed, before and after the login.
  int RetryFirstLogin() const;
  void SetRetryFirstLogin(int count);
  int RetryOtherCalls() const;
  void SetRetryOtherCalls(int count);

  bool GParamsLoaded() const;
  std::string LoginID() const;
  // The last connection error of each channel (-1 after a reset or a lost connection, else
  // the HTTP status of a failed answer).
  int ErrorGet() const;
  int ErrorPut() const;

  bool Active() const override;
  void SetActive(bool on) override;
  void SetLoginUserName(const std::string& name) override;
  void SetLoginPassword(const std::string& password) override;

  void SendToUser(const std::string& user, TFunction rec) override;
  void SendToMyGroup(const std::string& group, TFunction rec) override;
  void AddUserToMyGroup(const std::string& user, const std::string& group) override;
  void RemoveUserFromMyGroup(const std::string& user, const std::string& group) override;
  void DisbandMyGroup(const std::string& group) override;
  void LeaveUserGroup(const std::string& user, const std::string& group) override;
  void SendPing() override;
  void LockSender() override;
  void UnLockSender() override;
  void ParamSet(const std::string& name, TValue value) override;
  void ParamAdd(const std::string& name, TValue value) override;
  void ParamDel(const std::string& name, TValue value) override;
  void Disconnect() override;
  void Stop() override;
  void Close() override;

 protected:
  struct TChannel {
    net::TClientModule* Module = nullptr;
    net::TExecutor Strand;  // where the channel's results run
  };
  // Once, by the class that owns the connections, before the client is used.
  void AttachChannels(TChannel get, TChannel put);
  // Closes both connections; the calls in flight end without a result.
  virtual void CloseConnections() = 0;
  // A call goes out on a channel, and its answer came (for connection status).
  virtual void CallStarted(bool /*get*/) {}
  virtual void CallEnded(bool /*get*/) {}

 private:
  void Call(bool get, TFunction fn, std::function<void(const net::TCallResult&)> handler);
  TFunction MakeLogin(bool get);
  void OnLogin(bool get, const net::TCallResult& r);
  void ResetLoginState();
  void Logout();
  void OnLogoutResult(const net::TCallResult& r);
  void Announce(uint64_t gen);
  void Started(uint64_t gen, const TValue& data);
  void NextGet(uint64_t gen);
  void OnGetResult(uint64_t gen, const net::TCallResult& r);
  void HandleBatch(const TRecord& batch);
  void HandleItem(const std::string& user, const TValue& item, bool mine);
  void Enqueue(const std::function<void(TSendQueue&)>& add);
  bool TryStartPut();  // under the lock
  void PostPut();
  void DoPut();
  void TellCanSend();
  void OnPutResult(uint64_t gen, const net::TCallResult& r);
  void CallParam(const char* fn, const std::string& name, TValue value);
  void ErrorPath(const std::string& text);
  void FatalPath(const std::string& text);
  // The text of a failed call, and its channel's error code.
  static std::string FailureText(const net::TCallResult& r, int& code);

  TChannel get_, put_;

  mutable std::mutex cs_;  // the client lock
  bool publish_ = false;
  bool subscribe_ = false;
  bool starting_ = false;  // waits for the stored parameters
  // A start has begun and the client has neither logged out nor lost its login since.
  bool started_ = false;
  bool params_loaded_ = false;
  bool logged_in_ = false;
  bool logging_out_ = false;
  bool restart_after_logout_ = false;
  std::string login_id_;
  int error_get_ = -1, error_put_ = -1;
  // Get and put calls count their ticks apart: the gateway compares each with the previous
  // call of its own kind, and a shared count could hand two successive "Get"s the same tick.
  int get_tick_ = 0, put_tick_ = 0;
  bool get_outstanding_ = false;
  bool now_sending_ = false;
  int sender_locked_ = 0;
  bool has_dataset_ = false;
  TSendQueue queue_;
  // Bumped at every reset: answers to calls of an earlier start are ignored.
  uint64_t generation_ = 0;
  uint64_t login_gen_[2] = {0, 0};  // the start each channel's pending login belongs to
  TPCompressLevel compress_ = TPCompressLevel::ptCompNormal;
  int retry_first_ = 0, retry_other_ = 0;
};

}  // namespace talvenor::remote
