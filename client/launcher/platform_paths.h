#pragma once
// Where the 1C platforms live on this machine: the values of the client's settings section
// "Paths" and their defaults. 8.2 and 8.3 are native programs under /opt; 7.7, 8.0 and 8.1
// exist only as Windows programs and live in the user's Wine prefix.

#include <filesystem>
#include <string>
#include <vector>

namespace talvenor {
class TIniFile;
}

namespace talvenor::launcher {

// The section "Paths" as the settings hold it. An empty value stands for the default.
struct TPlatformPaths {
  std::string Exe77;        // "1C77": the 7.7 program
  std::string Exe80;        // "1C80": the 8.0 program
  std::string Exe81;        // "1C81": the 8.1 program
  std::string Exe82;        // "1C82": the 8.2 installation folder
  std::string Exe83;        // "1C83": the 8.3 installation folder
  std::string ExeSnegopat;  // "Snegopat": the configurator add-on; empty: not used

  friend bool operator==(const TPlatformPaths&, const TPlatformPaths&) = default;
};

// What the defaults, the starter lists and the caches are looked up in. Tests point it at a
// temporary tree.
struct TMachine {
  std::filesystem::path Root = "/";  // the tree that holds "opt"
  std::filesystem::path Home;        // the user's home folder
  std::filesystem::path WinePrefix;  // the Wine prefix ($WINEPREFIX, else ~/.wine)
  std::string WineProgram;           // the "wine" program found on PATH; empty: none
  std::vector<std::string> Arches;   // platform folder names to try, best first ("x86_64")
};

// This machine, from HOME, WINEPREFIX, PATH and the processor's architecture.
TMachine ThisMachine();

// The locations used when a key is missing or empty, checked against the folders that exist
// now:
// - 8.3: /opt/1cv8/<arch> (one folder per installed version), else /opt/1C/v8.3/<arch>;
// - 8.2: /opt/1C/v8.2/<arch>;
//   with the first architecture whose folder exists, else the first of both;
// - 8.0, 8.1 and 7.7: the Windows defaults inside the Wine prefix's drive C ("Program Files
//   (x86)" when that folder exists, else "Program Files"; for 7.7 the first of "1cv7s.exe",
//   "1cv7.exe", "1cv7l.exe" that exists, else "1cv7.exe").
TPlatformPaths DefaultPlatformPaths(const TMachine& machine);

// `configured` with every empty value replaced by its default (the add-on has none).
TPlatformPaths WithDefaults(const TPlatformPaths& configured, const TMachine& machine);

// The keys of the section "Paths"; missing keys read as empty.
TPlatformPaths ReadPlatformPaths(const TIniFile& settings);

// The application-data folders of the Wine prefix's user profiles ("Public" left out), in
// name order: the roaming ones ("AppData/Roaming", or "Application Data" of older
// prefixes), or with `local` the local ones ("AppData/Local", "Local Settings/Application
// Data"). Only folders that exist.
std::vector<std::filesystem::path> WineAppData(const TMachine& machine, bool local);

}  // namespace talvenor::launcher
