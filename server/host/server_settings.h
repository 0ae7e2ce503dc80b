#pragma once
// "ConfigServer.ini" in the server's home folder. Missing keys take their defaults; the
// store password is kept sealed in the file.

#include <filesystem>
#include <string>

#include "common/domain.h"

namespace talvenor {

class TIniFile;
class TSecretBox;

struct TServerSettings {
  // [Server]
  std::string Port = "11064";
  int32_t RunType = 0;  // 0 application, 1 service
  bool TLS = true;
  std::string Certificate;  // PEM files; both empty: a self-signed pair in the home folder
  std::string PrivateKey;
  int32_t Threads = 0;    // worker threads; 0 = four per processor core, at least eight
  int32_t IoThreads = 0;  // threads that read and write the connections; 0 = one per core
  // Request bodies and their inflated copies held at once, in MiB.
  int32_t BodyBudgetMB = 256;
  // [DB]
  TDBType DBType = dbtSQLite;
  std::string DBServer;
  std::string DBName;  // SQLite: the file; MS SQL: the database
  std::string DBUserName;
  std::string DBPassword;  // plain in memory only
  std::string DBSslMode = "prefer";  // PostgreSQL: libpq's sslmode
  // [Settings]
  bool AutoRegUsers = true;
  // Whether a user without a password may sign in with an empty one.
  bool AllowEmptyPasswords = false;
  // Days a resumption ticket given at a password sign-in stays valid; 0 turns them off.
  int32_t TicketDays = 14;
  // Days the audit trail keeps its rows (swept once a day); 0 keeps everything.
  int32_t AuditDays = 365;
  bool UseLog = false;
  bool ShowConfigButtons = true;
  // What a user is told before an administrator watches the desktop; sent at each sign-in.
  TSupportConsent RemoteSupportConsent = TSupportConsent::Notify;
  bool UsePing = false;
  int32_t PingInterval = 30;
  // Password guessing: failed sign-ins of one login / from one address within the window
  // (seconds) that close the login / the address for LoginBlockSeconds, doubled at every
  // further block up to LoginBlockMaxSeconds. 0 failures: no such limit.
  int32_t LoginFailuresPerLogin = 5;
  int32_t LoginFailuresPerAddress = 20;
  int32_t LoginFailureWindow = 60;
  int32_t LoginBlockSeconds = 60;
  int32_t LoginBlockMaxSeconds = 3600;
};

// What [DB] SSLMode may hold.
inline constexpr const char* kPostgresSslModes[] = {"disable", "allow",     "prefer",
                                                    "require", "verify-ca", "verify-full"};

// `home` gives the default store file, home/"DB.sqlite".
TServerSettings ReadSettings(const TIniFile& ini, const TSecretBox& box,
                             const std::filesystem::path& home);
// Writes every key, then saves the file.
void WriteSettings(TIniFile& ini, const TServerSettings& s, const TSecretBox& box);

}  // namespace talvenor
