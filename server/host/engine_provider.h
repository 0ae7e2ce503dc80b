#pragma once
// The function module "/$MSG": the client/server protocol. Each function checks the call's
// session and the caller's rights and hands the work to the engine. The engine is made
// anew at every server start; the module stays.
//
// Calls run on the listener's worker threads; a function that waits ("GetData" for pushes,
// a repeated "Login" for the earlier client) parks its call instead of holding the thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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

  // `client_program` is handed out as an update to older clients at sign-in (when it
  // exists).
  TEngine_Provider(std::string server_version, std::filesystem::path client_program,
                   net::TModuleOptions options = {});
  ~TEngine_Provider();

  const std::shared_ptr<net::TServerModule>& Module() const { return module_; }

  // Replaces the engine (null drops it; calls then fail until a new one is set).
  void SetEngine(std::shared_ptr<store::TEngine> engine);
  std::shared_ptr<store::TEngine> Engine() const;
  // Asked after changes to BASES and IB folders, for the ping's host list.
  void SetHostListChanged(std::function<void()> hook);
  // Where "GetHelp" looks for the help (help_file.h); the engine's program folder until
  // set. Set before the server serves calls.
  void SetHelpFolders(std::filesystem::path home, std::filesystem::path program_folder);
  // Asks the remote-support gateway whether `member` is in the group `group` of `owner`
  // now; "AuditReport" is taken only then. Unset, every report is refused. Set before the
  // server serves calls.
  using TGroupQuery = std::function<bool(const std::string& owner, const std::string& member,
                                         std::string_view group)>;
  void SetGroupQuery(TGroupQuery query);

 private:
  struct TWork;  // the engine and its table changes, for one run of the server
  struct TMsgCall;
  using TFunction = TValue (TEngine_Provider::*)(TMsgCall&);
  std::shared_ptr<TWork> Work() const;
  TValue GetHelp() const;

  void Register();
  // `failure_text` answers a failure that is not the function's own (a store error, whose
  // text goes to the log); null: a generic text.
  void Add(const char* name, TFunction fn, bool checked, const char* failure_text, net::TRunOn run);
  TValue Login(TMsgCall& c);
  TValue Login2(TMsgCall& c);
  TValue Logout(TMsgCall& c);
  TValue GetData(TMsgCall& c);
  TValue SendText(TMsgCall& c);
  TValue Status(TMsgCall& c);
  TValue ChangeTable(TMsgCall& c);
  TValue ClearCache(TMsgCall& c);
  TValue SetBases(TMsgCall& c);
  TValue LoadHistoryMsg(TMsgCall& c);
  TValue ShowHideBases(TMsgCall& c);
  TValue GroupAddBasesUsers(TMsgCall& c);
  TValue DeleteFolder(TMsgCall& c);
  TValue GetAudit(TMsgCall& c);
  TValue AuditReport(TMsgCall& c);
  void SessionClosed(net::TSession& session);

  const std::string server_version_;
  std::filesystem::path help_home_, help_program_folder_;
  const std::filesystem::path client_program_;
  std::shared_ptr<net::TServerModule> module_;
  mutable std::mutex mu_;
  std::shared_ptr<TWork> work_;
  std::function<void()> host_list_changed_;
  TGroupQuery group_query_;
};

}  // namespace talvenor
