#pragma once
// The client's settings as the hub holds them, with the defaults of a fresh user. They are
// kept in "ConfigHost.ini" (host_config.h).

#include <cstdint>
#include <string>
#include <vector>

namespace talvenor::client {

struct THostSettings {
  // [Server]
  std::string Server = "localhost";
  std::string UserName;  // the computer name when the file has none (DefaultSettings)
  std::string Password;  // in the clear here; sealed in the file
  // The server's resumption ticket for UserName at Server, kept (sealed) only while the
  // password is stored too.
  std::string Ticket;
  std::string Port = "11064";
  bool UseProxy = false;
  // [Settings]
  bool MinimizeAfterClose = true;
  bool AutoLogin = false;
  bool MinimizeAfterRun = true;
  bool StartWithWindows = true;
  bool StartWithWindowsMinimize = true;
  bool ShowOnlyActiveUsersInChat = true;
  bool ShowBasesMiddleMouseClick = true;
  // The newer version on the server that the user of a packaged client was told of last.
  std::string PackageUpdateTold;
  uint16_t TimeIddleChatStatusWalked = 5;  // minutes
  // [ServerList]
  std::vector<std::string> ServerList;
  // [OpenFolders1C]: the folders of the IB tree the user left open, by path; the tree opens
  // as it was left. None stored: only the top folder is open.
  std::vector<std::string> OpenFolders1C;
  // [Paths]: an empty value means the launcher's default location of that platform.
  std::string Exe77, Exe80, Exe81, Exe82, Exe83, ExeSnegopat;
  // [ImportAD]: where the directory import takes a user's login from: "cn" (the common
  // name) or "sAMAccountName" (what people type at their Windows sign-in).
  std::string ImportLoginFrom = "cn";

  friend bool operator==(const THostSettings&, const THostSettings&) = default;
};

// The defaults, with this computer's name as the login.
THostSettings DefaultSettings();

// The range the settings window offers for the idle minutes; values read from a file are
// brought into it.
inline constexpr int kMinIdleMinutes = 1;
inline constexpr int kMaxIdleMinutes = 1440;

}  // namespace talvenor::client
