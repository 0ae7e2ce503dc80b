// Default platform locations on a temporary machine, the settings keys that override them,
// and the splitting of extra parameters.

#include "client/launcher/platform_paths.h"

#include <gtest/gtest.h>

#include "client/launcher/extra_params.h"
#include "client/launcher/platform_executable.h"
#include "common/ini_file.h"
#include "tests/client/launcher/launcher_fixture.h"

namespace talvenor::launcher::test {
namespace {

TEST(PlatformPathsTest, DefaultsFollowTheFoldersThatExist) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Folders;
    std::vector<std::string> Files;
    TPlatformPaths Expected;  // relative to the tree
  };
  const std::string pf = "wine/drive_c/Program Files/";
  const std::string pf86 = "wine/drive_c/Program Files (x86)/";
  const TPlatformPaths nothing{pf + "1Cv77/BIN/1cv7.exe", pf + "1Cv8/BIN/1cv8.exe",
                               pf + "1Cv81/BIN/1cv8.exe", "opt/1C/v8.2/x86_64",
                               "opt/1cv8/x86_64",         ""};
  const TCase cases[] = {
      {"nothing installed: the first of each", {}, {}, nothing},
      {"current layout",
       {"opt/1cv8/x86_64/8.3.24.1467", "opt/1C/v8.2/x86_64"},
       {},
       {nothing.Exe77, nothing.Exe80, nothing.Exe81, "opt/1C/v8.2/x86_64", "opt/1cv8/x86_64", ""}},
      {"older 8.3 layout, 32-bit 8.2",
       {"opt/1C/v8.3/x86_64", "opt/1C/v8.2/i386"},
       {},
       {nothing.Exe77, nothing.Exe80, nothing.Exe81, "opt/1C/v8.2/i386", "opt/1C/v8.3/x86_64", ""}},
      {"32-bit only",
       {"opt/1cv8/i386"},
       {},
       {nothing.Exe77, nothing.Exe80, nothing.Exe81, "opt/1C/v8.2/x86_64", "opt/1cv8/i386", ""}},
      {"Program Files (x86) and a 7.7 launcher in another letter case",
       {pf86 + "1Cv8/BIN", pf86 + "1cv81/bin"},
       {pf86 + "1Cv77/BIN/1CV7L.EXE", pf86 + "1Cv77/BIN/1cv7.exe"},
       {pf86 + "1Cv77/BIN/1cv7.exe", pf86 + "1Cv8/BIN/1cv8.exe", pf86 + "1cv81/bin/1cv8.exe",
        "opt/1C/v8.2/x86_64", "opt/1cv8/x86_64", ""}},
      {"7.7 prefers the server launcher",
       {},
       {pf + "1Cv77/BIN/1cv7s.exe", pf + "1Cv77/BIN/1cv7.exe"},
       {pf + "1Cv77/BIN/1cv7s.exe", nothing.Exe80, nothing.Exe81, "opt/1C/v8.2/x86_64",
        "opt/1cv8/x86_64", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempTree tree;
    for (const std::string& f : c.Folders) tree.Folder(f);
    for (const std::string& f : c.Files) tree.File(f);
    const TMachine m = tree.Machine();
    const TPlatformPaths d = DefaultPlatformPaths(m);
    const auto at = [&](const std::string& rel) {
      return rel.empty() ? rel : (tree / rel).string();
    };
    EXPECT_EQ(d.Exe77, at(c.Expected.Exe77));
    EXPECT_EQ(d.Exe80, at(c.Expected.Exe80));
    EXPECT_EQ(d.Exe81, at(c.Expected.Exe81));
    EXPECT_EQ(d.Exe82, at(c.Expected.Exe82));
    EXPECT_EQ(d.Exe83, at(c.Expected.Exe83));
    EXPECT_EQ(d.ExeSnegopat, "");
  }
}

TEST(PlatformPathsTest, SettingsKeysOverrideTheDefaults) {
  TTempTree tree;
  TIniFile ini(tree / "ConfigHost.ini");
  ini.WriteString("Paths", "1C83", "/opt/own/8.3");
  ini.WriteString("Paths", "1c81", "C:\\1C\\1cv8.exe");
  ini.WriteString("Paths", "1C82", "");
  ini.WriteString("Paths", "Snegopat", "/w/Snegopat.exe");
  const TPlatformPaths read = ReadPlatformPaths(ini);
  EXPECT_EQ(read,
            (TPlatformPaths{"", "", "C:\\1C\\1cv8.exe", "", "/opt/own/8.3", "/w/Snegopat.exe"}));

  const TMachine m = tree.Machine();
  const TPlatformPaths defaults = DefaultPlatformPaths(m);
  const TPlatformPaths p = WithDefaults(read, m);
  EXPECT_EQ(p, (TPlatformPaths{defaults.Exe77, defaults.Exe80, "C:\\1C\\1cv8.exe", defaults.Exe82,
                               "/opt/own/8.3", "/w/Snegopat.exe"}));
}

TEST(PlatformPathsTest, InstalledVersionsHighestFirst) {
  TTempTree tree;
  for (const char* v : {"8.3.20.1", "8.3.22.1709", "8.3.9.2", "common"})
    tree.Program(std::string("opt/1cv8/x86_64/") + v + "/1cv8");
  tree.Folder("opt/1cv8/x86_64/8.3.24.1467");  // no program inside: not installed
  const fs::path folder = tree / "opt/1cv8/x86_64";
  const std::vector<std::string> versions = InstalledVersions(folder);
  EXPECT_EQ(versions, (std::vector<std::string>{"8.3.22.1709", "8.3.20.1", "8.3.9.2", "common"}));
  EXPECT_EQ(versions.front(), VersionFolder(folder));
  EXPECT_TRUE(InstalledVersions(tree / "opt/none").empty());
}

TEST(ExtraParamsTest, SplitLikeAShellWithoutOne) {
  struct TCase {
    const char* Text;
    std::optional<std::vector<std::string>> Args;
  };
  using V = std::vector<std::string>;
  const TCase cases[] = {
      {"", V{}},
      {"  \t\r\n ", V{}},
      {"/DisableStartupMessages /L ru", V{"/DisableStartupMessages", "/L", "ru"}},
      {"/F\"C:\\My Base\\\" /N'Иван Петров'", V{"/FC:\\My Base\\", "/NИван Петров"}},
      {"a\"b c\"d", V{"ab cd"}},
      {"'he said \"hi\"' \"it's\"", V{"he said \"hi\"", "it's"}},
      {"\"\" x ''", V{"", "x", ""}},
      {"\\\\server\\share $HOME `id` ; rm -rf /",
       V{"\\\\server\\share", "$HOME", "`id`", ";", "rm", "-rf", "/"}},
      {"/C\"unclosed", std::nullopt},
      {"it's", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SplitParams(c.Text), c.Args);
  }
}

}  // namespace
}  // namespace talvenor::launcher::test
