#pragma once
// The function module "/$MSG": the client/server protocol. Each function checks the call's
// session and the caller's rights and hands the work to the engine. The engine is made
// anew at every server start; the module stays.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "net/server_module.h"

namespace talvenor {

namespace store {
class TEngine;
class TTableChanges;
}  // namespace store

class TEngine_Provider {
 public:
  // How long a GetData call waits for pushes.
  static constexpr std::chrono::milliseconds kPollWait{10000};

  explicit TEngine_Provider(std::string server_version, net::TModuleOptions options = {});
  ~TEngine_Provider();

  const std::shared_ptr<net::TServerModule>& Module() const { return module_; }

  // Replaces the engine (null drops it; calls then fail until a new one is set).
  void SetEngine(std::shared_ptr<store::TEngine> engine);
  std::shared_ptr<store::TEngine> Engine() const;
  // Asked after changes to BASES and IB folders, for the ping's host list.
  void SetHostListChanged(std::function<void()> hook);

 private:
  struct TWork;  // the engine and its table changes, for one run of the server
  std::shared_ptr<TWork> Work() const;

  void Register();
  TValue Login(net::TCallContext& ctx);
  TValue Login2(net::TCallContext& ctx);
  TValue Logout(net::TCallContext& ctx);
  TValue GetData(net::TCallContext& ctx);
  TValue SendText(net::TCallContext& ctx);
  TValue UserList(net::TCallContext& ctx);
  TValue Status(net::TCallContext& ctx);
  TValue ChangeTable(net::TCallContext& ctx);
  TValue ClearCache(net::TCallContext& ctx);
  TValue SetBases(net::TCallContext& ctx);
  TValue LoadHistoryMsg(net::TCallContext& ctx);
  TValue ShowHideBases(net::TCallContext& ctx);
  TValue GroupAddBasesUsers(net::TCallContext& ctx);
  TValue DeleteFolder(net::TCallContext& ctx);
  void SessionClosed(net::TSession& session);

  const std::string server_version_;
  std::shared_ptr<net::TServerModule> module_;
  mutable std::mutex mu_;
  std::shared_ptr<TWork> work_;
  std::function<void()> host_list_changed_;
};

}  // namespace talvenor
