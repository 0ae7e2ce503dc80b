#include "client/launcher/platform_paths.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "client/launcher/file_lookup.h"
#include "common/ini_file.h"

namespace talvenor::launcher {

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The first folder of `folders` that exists, else the first one.
fs::path FirstExisting(const std::vector<fs::path>& folders) {
  for (const fs::path& f : folders)
    if (IsFolder(f)) return f;
  return folders.front();
}

std::vector<fs::path> PerArch(const fs::path& base, const std::vector<std::string>& arches) {
  std::vector<fs::path> out;
  for (const std::string& a : arches) out.push_back(base / a);
  if (out.empty()) out.push_back(base / "x86_64");
  return out;
}

// A Windows default "Program Files (x86)\<sub>" when that folder exists, else
// "Program Files\<sub>", both inside the prefix's drive C.
fs::path ProgramFiles(const fs::path& drive_c, const fs::path& sub) {
  const fs::path x86 = FindNoCase(drive_c, fs::path("Program Files (x86)") / sub);
  if (IsFolder(x86)) return x86;
  return FindNoCase(drive_c, fs::path("Program Files") / sub);
}

}  // namespace

TMachine ThisMachine() {
  TMachine m;
  m.Home = Env("HOME");
  const std::string prefix = Env("WINEPREFIX");
  if (!prefix.empty() && fs::path(prefix).is_absolute())
    m.WinePrefix = prefix;
  else if (!m.Home.empty())
    m.WinePrefix = m.Home / ".wine";
  m.WineProgram = FindOnPath("wine", Env("PATH"));
  utsname u{};
  const std::string machine = uname(&u) == 0 ? u.machine : "";
  if (machine == "x86_64")
    m.Arches = {"x86_64", "i386"};
  else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
    m.Arches = {"i386"};
  else if (!machine.empty())
    m.Arches = {machine};
  return m;
}

TPlatformPaths DefaultPlatformPaths(const TMachine& m) {
  TPlatformPaths p;
  const fs::path opt = m.Root / "opt";
  std::vector<fs::path> v83 = PerArch(opt / "1cv8", m.Arches);
  for (const fs::path& f : PerArch(opt / "1C" / "v8.3", m.Arches)) v83.push_back(f);
  p.Exe83 = FirstExisting(v83).string();
  p.Exe82 = FirstExisting(PerArch(opt / "1C" / "v8.2", m.Arches)).string();

  const fs::path drive_c = m.WinePrefix / "drive_c";
  p.Exe80 = (ProgramFiles(drive_c, fs::path("1Cv8") / "BIN") / "1cv8.exe").string();
  p.Exe81 = (ProgramFiles(drive_c, fs::path("1Cv81") / "BIN") / "1cv8.exe").string();
  const fs::path bin77 = ProgramFiles(drive_c, fs::path("1Cv77") / "BIN");
  p.Exe77 = (bin77 / "1cv7.exe").string();
  for (const char* name : {"1cv7s.exe", "1cv7.exe", "1cv7l.exe"}) {
    const fs::path exe = FindNoCase(bin77, name);
    if (IsFile(exe)) {
      p.Exe77 = exe.string();
      break;
    }
  }
  return p;
}

TPlatformPaths WithDefaults(const TPlatformPaths& configured, const TMachine& machine) {
  const TPlatformPaths d = DefaultPlatformPaths(machine);
  TPlatformPaths p = configured;
  for (auto [value, def] :
       {std::pair{&p.Exe77, &d.Exe77}, std::pair{&p.Exe80, &d.Exe80}, std::pair{&p.Exe81, &d.Exe81},
        std::pair{&p.Exe82, &d.Exe82}, std::pair{&p.Exe83, &d.Exe83}})
    if (value->empty()) *value = *def;
  return p;
}

TPlatformPaths ReadPlatformPaths(const TIniFile& settings) {
  TPlatformPaths p;
  p.Exe77 = settings.ReadString("Paths", "1C77");
  p.Exe80 = settings.ReadString("Paths", "1C80");
  p.Exe81 = settings.ReadString("Paths", "1C81");
  p.Exe82 = settings.ReadString("Paths", "1C82");
  p.Exe83 = settings.ReadString("Paths", "1C83");
  p.ExeSnegopat = settings.ReadString("Paths", "Snegopat");
  return p;
}

std::vector<fs::path> WineAppData(const TMachine& machine, bool local) {
  std::vector<fs::path> out;
  if (machine.WinePrefix.empty()) return out;
  std::vector<fs::path> profiles;
  std::error_code ec;
  for (fs::directory_iterator it(machine.WinePrefix / "drive_c" / "users", ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->path().filename() != "Public" &&
        it->symlink_status(sec).type() == fs::file_type::directory)
      profiles.push_back(it->path());
  }
  std::sort(profiles.begin(), profiles.end());
  const fs::path kinds[2][2] = {
      {fs::path("AppData") / "Roaming", "Application Data"},
      {fs::path("AppData") / "Local", fs::path("Local Settings") / "Application Data"}};
  for (const fs::path& p : profiles)
    for (const fs::path& sub : kinds[local ? 1 : 0]) {
      const fs::path folder = FindNoCase(p, sub);
      if (IsFolder(folder)) out.push_back(folder);
    }
  return out;
}

}  // namespace talvenor::launcher
