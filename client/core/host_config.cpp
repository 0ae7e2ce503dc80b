#include "client/core/host_config.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "common/ini_file.h"
#include "common/secret.h"
#include "common/text.h"
#include "platform/xdg_folders.h"

namespace talvenor::client {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServer = "Server";
constexpr const char* kSettings = "Settings";
constexpr const char* kServerList = "ServerList";
constexpr const char* kPaths = "Paths";
constexpr const char* kOpenFolders = "OpenFolders1C";
constexpr const char* kImportAD = "ImportAD";
constexpr const char* kFolderPrefix = "Folder";
constexpr const char* kServerPrefix = "Server";
constexpr const char* kEmptyFlag = "ServerEmptyFlag";
constexpr const char* kEmptyValue = "Empty";

// Booleans are written 1 and 0; any non-zero number reads as true.
bool ReadBoolean(const TIniFile& ini, const char* section, const char* key, bool def) {
  if (!ini.ValueExists(section, key)) return def;
  return ini.ReadBool(section, key, def);
}

bool IsServerKey(std::string_view key) {
  return key.size() > 6 && SameText(key.substr(0, 6), kServerPrefix) && key[6] >= '0' &&
         key[6] <= '9';
}

fs::path XdgConfigHome() {
  const fs::path config = platform::XdgConfigHome();
  return config.empty() ? fs::temp_directory_path() : config;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

TConfigLocation TConfigLocation::Default(const fs::path& program_folder) {
  const fs::path base = XdgConfigHome();
  return {base / "TalvenorHost", program_folder, base / "VardoHost"};
}

void EnsureConfigFolder(const TConfigLocation& loc) {
  std::error_code ec;
  if (fs::exists(loc.DirConfig, ec)) return;
  fs::create_directories(loc.DirConfig, ec);
  if (!ec) fs::permissions(loc.DirConfig, fs::perms::owner_all, fs::perm_options::replace, ec);
}

void MigrateConfig(const TConfigLocation& loc) {
  std::error_code ec;
  const fs::path ours = loc.File();
  if (!loc.ProgramFolder.empty()) {
    const fs::path beside = loc.ProgramFolder / kConfigFileName;
    if (fs::is_regular_file(beside, ec) && !SameFile(beside, ours)) {
      // A copy that outlives its deletion would otherwise replace the user's own settings at
      // every start.
      const bool newer =
          !fs::exists(ours, ec) || fs::last_write_time(beside, ec) > fs::last_write_time(ours, ec);
      if (newer && fs::copy_file(beside, ours, fs::copy_options::overwrite_existing, ec)) {
        fs::last_write_time(ours, fs::last_write_time(beside, ec), ec);
        fs::remove(beside, ec);
      }
    }
  }
  const fs::path legacy = loc.LegacyDir / kConfigFileName;
  if (!loc.LegacyDir.empty() && fs::is_regular_file(legacy, ec) && !fs::exists(ours, ec))
    fs::copy_file(legacy, ours, ec);
}

THostSettings LoadConfig(const TConfigLocation& loc, const TSecretBox& box) {
  EnsureConfigFolder(loc);
  MigrateConfig(loc);
  THostSettings s = DefaultSettings();
  std::optional<TIniFile> file;
  try {
    file.emplace(loc.File());
  } catch (const std::exception&) {
    return s;  // unreadable: the defaults, as for a missing file
  }
  const TIniFile& ini = *file;

  s.Server = ini.ReadString(kServer, "Host", s.Server);
  s.UserName = ini.ReadString(kServer, "UserName", s.UserName);
  bool plain_password = false;
  try {
    const std::string stored = ini.ReadString(kServer, "Password");
    s.Password = box.Unprotect(stored);
    plain_password = !stored.empty() && !TSecretBox::IsProtected(stored);
  } catch (const std::exception&) {
    s.Password.clear();
  }
  try {
    s.Ticket = box.Unprotect(ini.ReadString(kServer, "Ticket"));
  } catch (const std::exception&) {
    s.Ticket.clear();
  }
  s.Port = ini.ReadString(kServer, "Port", s.Port);
  s.UseProxy = ReadBoolean(ini, kServer, "UseProxy", s.UseProxy);

  s.MinimizeAfterClose = ReadBoolean(ini, kSettings, "MinimizeAfterClose", s.MinimizeAfterClose);
  s.AutoLogin = ReadBoolean(ini, kSettings, "AutoLogin", s.AutoLogin);
  s.MinimizeAfterRun = ReadBoolean(ini, kSettings, "MinimizeAfterRun", s.MinimizeAfterRun);
  s.StartWithWindows = ReadBoolean(ini, kSettings, "StartWithWindows", s.StartWithWindows);
  s.StartWithWindowsMinimize =
      ReadBoolean(ini, kSettings, "StartWithWindowsMinimize", s.StartWithWindowsMinimize);
  s.ShowOnlyActiveUsersInChat =
      ReadBoolean(ini, kSettings, "ShowOnlyActiveUsersInChat", s.ShowOnlyActiveUsersInChat);
  s.ShowBasesMiddleMouseClick =
      ReadBoolean(ini, kSettings, "ShowBasesMiddleMouseClick", s.ShowBasesMiddleMouseClick);
  s.PackageUpdateTold = ini.ReadString(kSettings, "PackageUpdateTold");
  const int idle =
      ini.ReadInteger(kSettings, "TimeIddleChatStatusWalked", s.TimeIddleChatStatusWalked);
  s.TimeIddleChatStatusWalked =
      static_cast<uint16_t>(std::clamp(idle, kMinIdleMinutes, kMaxIdleMinutes));

  if (ini.ReadString(kServerList, kEmptyFlag).empty()) {
    for (const std::string& key : ini.Keys(kServerList))
      if (IsServerKey(key)) s.ServerList.push_back(ini.ReadString(kServerList, key));
  }

  for (const std::string& key : ini.Keys(kOpenFolders))
    if (key.starts_with(kFolderPrefix))
      s.OpenFolders1C.push_back(ini.ReadString(kOpenFolders, key));

  s.Exe77 = ini.ReadString(kPaths, "1C77");
  s.Exe80 = ini.ReadString(kPaths, "1C80");
  s.Exe81 = ini.ReadString(kPaths, "1C81");
  s.Exe82 = ini.ReadString(kPaths, "1C82");
  s.Exe83 = ini.ReadString(kPaths, "1C83");
  s.ExeSnegopat = ini.ReadString(kPaths, "Snegopat");
  if (ini.ReadString(kImportAD, "LoginFrom") == "sAMAccountName") s.ImportLoginFrom = "sAMAccountName";

  // A password of an older file stays in the clear no longer than this start.
  if (plain_password) {
    try {
      SaveConfig(loc, s, box);
    } catch (const std::exception&) {
    }
  }
  return s;
}

void SaveConfig(const TConfigLocation& loc, const THostSettings& s, const TSecretBox& box) {
  EnsureConfigFolder(loc);
  try {
    TIniFile ini(loc.File());
    ini.WriteString(kServer, "Host", s.Server);
    ini.WriteString(kServer, "UserName", s.UserName);
    ini.WriteSecret(kServer, "Password", s.Password, box);
    // Never without the password: a ticket is as good as the password for a while.
    if (!s.Password.empty() && !s.Ticket.empty())
      ini.WriteSecret(kServer, "Ticket", s.Ticket, box);
    else
      ini.DeleteKey(kServer, "Ticket");
    ini.WriteString(kServer, "Port", s.Port);
    ini.WriteBool(kServer, "UseProxy", s.UseProxy);

    ini.WriteBool(kSettings, "MinimizeAfterClose", s.MinimizeAfterClose);
    ini.WriteBool(kSettings, "AutoLogin", s.AutoLogin);
    ini.WriteBool(kSettings, "MinimizeAfterRun", s.MinimizeAfterRun);
    ini.WriteBool(kSettings, "StartWithWindows", s.StartWithWindows);
    ini.WriteBool(kSettings, "StartWithWindowsMinimize", s.StartWithWindowsMinimize);
    ini.WriteBool(kSettings, "ShowOnlyActiveUsersInChat", s.ShowOnlyActiveUsersInChat);
    ini.WriteBool(kSettings, "ShowBasesMiddleMouseClick", s.ShowBasesMiddleMouseClick);
    if (!s.PackageUpdateTold.empty())
      ini.WriteString(kSettings, "PackageUpdateTold", s.PackageUpdateTold);
    ini.WriteInteger(kSettings, "TimeIddleChatStatusWalked", s.TimeIddleChatStatusWalked);

    // The list is written anew; the section keeps its place and its comment.
    for (const std::string& key : ini.Keys(kServerList)) ini.DeleteKey(kServerList, key);
    if (s.ServerList.empty()) {
      ini.WriteString(kServerList, kEmptyFlag, kEmptyValue);
    } else {
      for (size_t i = 0; i < s.ServerList.size(); ++i)
        ini.WriteString(kServerList, kServerPrefix + std::to_string(i), s.ServerList[i]);
    }

    for (const std::string& key : ini.Keys(kOpenFolders)) ini.DeleteKey(kOpenFolders, key);
    for (size_t i = 0; i < s.OpenFolders1C.size(); ++i)
      ini.WriteString(kOpenFolders, kFolderPrefix + std::to_string(i), s.OpenFolders1C[i]);

    ini.WriteString(kPaths, "1C77", s.Exe77);
    ini.WriteString(kPaths, "1C80", s.Exe80);
    ini.WriteString(kPaths, "1C81", s.Exe81);
    ini.WriteString(kPaths, "1C82", s.Exe82);
    ini.WriteString(kPaths, "1C83", s.Exe83);
    ini.WriteString(kPaths, "Snegopat", s.ExeSnegopat);
    ini.WriteString(kImportAD, "LoginFrom", s.ImportLoginFrom);
    ini.UpdateFile();
  } catch (const std::exception& e) {
    throw TConfigError(e.what());
  }
}

}  // namespace talvenor::client
