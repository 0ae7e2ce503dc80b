#pragma once
// "ConfigHost.ini": loading (with the take-over of files of older installations), saving,
// and the folder it lives in. The file is read and written through TIniFile, so comments,
// unknown keys and the order of what the user or an administrator wrote survive a save.
// Called on the UI thread; the file is small.

#include <filesystem>
#include <stdexcept>

#include "client/core/host_settings.h"

namespace talvenor {
class TSecretBox;
}

namespace talvenor::client {

inline constexpr const char* kConfigFileName = "ConfigHost.ini";

// Where the settings file and its companions live.
struct TConfigLocation {
  // The client's own folder: the help file, the downloaded update and "Update.sh" go there
  // too. Made with mode 0700 when missing.
  std::filesystem::path DirConfig;
  // The folder of the program file: a "ConfigHost.ini" put there by an administrator is
  // taken over.
  std::filesystem::path ProgramFolder;
  // The folder of an older installation, whose file is copied when this one has none.
  std::filesystem::path LegacyDir;

  std::filesystem::path File() const { return DirConfig / kConfigFileName; }

  // $XDG_CONFIG_HOME (or ~/.config) + "TalvenorHost/"; the legacy folder "VardoHost/" beside
  // it; `program_folder` as given.
  static TConfigLocation Default(const std::filesystem::path& program_folder);
};

class TConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes DirConfig (mode 0700) when missing; failures are ignored, as the file then falls
// back to its defaults.
void EnsureConfigFolder(const TConfigLocation& loc);

// Takes over the files of older installations: a "ConfigHost.ini" in the program folder
// replaces ours and is deleted there; when it cannot be deleted (a program folder the user
// cannot write) it is taken again only after it changes. A file in the legacy folder is
// copied when there is none of ours. Failures are ignored.
void MigrateConfig(const TConfigLocation& loc);

// Migrates, then reads every key; a missing file or key gives its default. A sealed password
// that cannot be opened (another user's or computer's file) reads as empty. A password found
// in the clear is sealed in the file at once.
THostSettings LoadConfig(const TConfigLocation& loc, const TSecretBox& box);

// Writes every key (sections Server, Settings, ServerList, Paths, ImportAD). Throws TConfigError.
void SaveConfig(const TConfigLocation& loc, const THostSettings& s, const TSecretBox& box);

}  // namespace talvenor::client
