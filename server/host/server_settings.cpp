#include "server/host/server_settings.h"

#include "common/ini_file.h"
#include "common/secret.h"

namespace talvenor {

TServerSettings ReadSettings(const TIniFile& ini, const TSecretBox& box,
                             const std::filesystem::path& home) {
  TServerSettings s;
  s.Port = ini.ReadString("Server", "Port", s.Port);
  s.RunType = ini.ReadInteger("Server", "RunType", s.RunType);
  s.TLS = ini.ReadBool("Server", "TLS", s.TLS);
  s.Certificate = ini.ReadString("Server", "Certificate");
  s.PrivateKey = ini.ReadString("Server", "PrivateKey");
  s.Threads = ini.ReadInteger("Server", "Threads", s.Threads);
  s.IoThreads = ini.ReadInteger("Server", "IoThreads", s.IoThreads);
  s.BodyBudgetMB = ini.ReadInteger("Server", "BodyBudgetMB", s.BodyBudgetMB);
  switch (ini.ReadInteger("DB", "Type", 0)) {
    case dbtMSSQL: s.DBType = dbtMSSQL; break;
    case dbtPostgreSQL: s.DBType = dbtPostgreSQL; break;
    default: s.DBType = dbtSQLite;
  }
  s.DBServer = ini.ReadString("DB", "Server");
  s.DBName = ini.ReadString("DB", "Name", (home / "DB.sqlite").string());
  s.DBUserName = ini.ReadString("DB", "UserName");
  s.DBPassword = ini.ReadSecret("DB", "Password", box);
  s.DBSslMode = ini.ReadString("DB", "SSLMode", s.DBSslMode);
  s.AutoRegUsers = ini.ReadBool("Settings", "AutoRegUsers", s.AutoRegUsers);
  s.AllowEmptyPasswords =
      ini.ReadBool("Settings", "AllowEmptyPasswords", s.AllowEmptyPasswords);
  s.TicketDays = ini.ReadInteger("Settings", "TicketDays", s.TicketDays);
  s.AuditDays = ini.ReadInteger("Settings", "AuditDays", s.AuditDays);
  s.UseLog = ini.ReadBool("Settings", "UseLog", s.UseLog);
  s.ShowConfigButtons = ini.ReadBool("Settings", "ShowConfigButtons", s.ShowConfigButtons);
  SupportConsentFromText(ini.ReadString("Settings", "RemoteSupportConsent"), s.RemoteSupportConsent);
  s.UsePing = ini.ReadBool("Settings", "UsePing", s.UsePing);
  s.PingInterval = ini.ReadInteger("Settings", "PingInterval", s.PingInterval);
  s.LoginFailuresPerLogin =
      ini.ReadInteger("Settings", "LoginFailuresPerLogin", s.LoginFailuresPerLogin);
  s.LoginFailuresPerAddress =
      ini.ReadInteger("Settings", "LoginFailuresPerAddress", s.LoginFailuresPerAddress);
  s.LoginFailureWindow = ini.ReadInteger("Settings", "LoginFailureWindow", s.LoginFailureWindow);
  s.LoginBlockSeconds = ini.ReadInteger("Settings", "LoginBlockSeconds", s.LoginBlockSeconds);
  s.LoginBlockMaxSeconds =
      ini.ReadInteger("Settings", "LoginBlockMaxSeconds", s.LoginBlockMaxSeconds);
  return s;
}

void WriteSettings(TIniFile& ini, const TServerSettings& s, const TSecretBox& box) {
  ini.WriteString("Server", "Port", s.Port);
  ini.WriteInteger("Server", "RunType", s.RunType);
  ini.WriteBool("Server", "TLS", s.TLS);
  ini.WriteString("Server", "Certificate", s.Certificate);
  ini.WriteString("Server", "PrivateKey", s.PrivateKey);
  ini.WriteInteger("Server", "Threads", s.Threads);
  ini.WriteInteger("Server", "IoThreads", s.IoThreads);
  ini.WriteInteger("Server", "BodyBudgetMB", s.BodyBudgetMB);
  ini.WriteInteger("DB", "Type", s.DBType);
  ini.WriteString("DB", "Server", s.DBServer);
  ini.WriteString("DB", "Name", s.DBName);
  ini.WriteString("DB", "UserName", s.DBUserName);
  ini.WriteSecret("DB", "Password", s.DBPassword, box);
  ini.WriteString("DB", "SSLMode", s.DBSslMode);
  ini.WriteBool("Settings", "AutoRegUsers", s.AutoRegUsers);
  ini.WriteBool("Settings", "AllowEmptyPasswords", s.AllowEmptyPasswords);
  ini.WriteInteger("Settings", "TicketDays", s.TicketDays);
  ini.WriteInteger("Settings", "AuditDays", s.AuditDays);
  ini.WriteBool("Settings", "UseLog", s.UseLog);
  ini.WriteBool("Settings", "ShowConfigButtons", s.ShowConfigButtons);
  ini.WriteString("Settings", "RemoteSupportConsent", SupportConsentText(s.RemoteSupportConsent));
  ini.WriteBool("Settings", "UsePing", s.UsePing);
  ini.WriteInteger("Settings", "PingInterval", s.PingInterval);
  ini.WriteInteger("Settings", "LoginFailuresPerLogin", s.LoginFailuresPerLogin);
  ini.WriteInteger("Settings", "LoginFailuresPerAddress", s.LoginFailuresPerAddress);
  ini.WriteInteger("Settings", "LoginFailureWindow", s.LoginFailureWindow);
  ini.WriteInteger("Settings", "LoginBlockSeconds", s.LoginBlockSeconds);
  ini.WriteInteger("Settings", "LoginBlockMaxSeconds", s.LoginBlockMaxSeconds);
  ini.UpdateFile();
}

}  // namespace talvenor
