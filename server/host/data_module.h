#pragma once
// The server's data module: settings, the store pool, the HTTP listener with its handlers,
// the event log and the IB server ping. StartServer and StopServer run on the main thread;
// the listener events come to the main thread through the executor given here.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/datetime.h"
#include "common/event_log.h"
#include "common/ini_file.h"
#include "common/secret.h"
#include "net/executor.h"
#include "net/http_server.h"
#include "server/host/engine_provider.h"
#include "server/host/server_settings.h"
#include "server/store/db_settings.h"

namespace talvenor {

namespace store {
class TDBPool;
}
namespace gateway {
class TPortalGateway;
}
class TPingDB;
class TAuditSweep;

struct TDMOptions {
  std::filesystem::path Home;           // settings, store, queues, logs, published files
  std::filesystem::path ProgramFolder;  // holds "CreateScripts"
  std::filesystem::path KeyFile;        // the key that seals the settings' secrets
  std::filesystem::path ConfigFile;     // "ConfigServer.ini"; empty: the one in Home
};

class TDM {
 public:
  // Throws TIniError when "ConfigServer.ini" holds a line or a value it does not take.
  TDM(TDMOptions options, net::TExecutor main_thread);
  ~TDM();

  void ReadSettings();
  void WriteSettings();
  TServerSettings& Settings() { return settings_; }
  TIniFile& Ini() { return ini_; }
  const TSecretBox& SecretBox() const { return box_; }
  const TDMOptions& Options() const { return options_; }

  // False with the reason in `error` when the store does not exist or the listener cannot
  // start.
  bool StartServer(std::string& error);
  void StopServer();
  bool Listening() const;
  uint16_t Port() const;

  // Creates the configured store with the first user "admin" and returns the information
  // text that names the login and its password. Throws with the failure's text.
  std::string CreateStore();

  // Copies the configured store into the new store that section DB of `settings_file` names
  // (read with this server's sealing key, so a password sealed by it or typed in plain
  // works), saying on `progress` how far it got. Returns the summary, a line per table.
  // Throws with the failure's text; the configured store is only read.
  std::string CopyStore(const std::filesystem::path& settings_file,
                        const std::function<void(const std::string&)>& progress);

  std::string ServerVersion() const;
  TEventLog& EventLog() { return log_; }
  TEngine_Provider& Provider() { return provider_; }
  gateway::TPortalGateway& Gate() { return *gate_; }
  net::THttpServer& Server() { return *server_; }

 private:
  store::TDBSettings PoolSettings(const TServerSettings& s) const;
  void MakePool();
  void MakeGate(net::TExecutor main_thread);
  void OnListenStop(uint64_t bytes_in, uint64_t bytes_out);

  const TDMOptions options_;
  TSecretBox box_;
  TIniFile ini_;
  TServerSettings settings_;
  TEventLog log_;
  std::unique_ptr<store::TDBPool> pool_;
  TEngine_Provider provider_;
  std::unique_ptr<gateway::TPortalGateway> gate_;  // goes after the listener that calls it
  std::unique_ptr<net::THttpServer> server_;
  std::unique_ptr<TPingDB> ping_;
  std::unique_ptr<TAuditSweep> audit_sweep_;
  TDateTime started_;
};

}  // namespace talvenor
