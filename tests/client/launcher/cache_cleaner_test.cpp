// The 1C cache clean-up: caches go, settings stay, links are never followed out.

#include "client/launcher/cache_cleaner.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/client/launcher/launcher_fixture.h"

namespace talvenor::launcher::test {
namespace {

constexpr const char* kIb = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Makes the entries of a folder undeletable for this process: no write permission for an
// ordinary user, the immutable flag for root. False when neither can be had here.
bool Freeze(const fs::path& folder, bool on) {
  if (geteuid() != 0) return chmod(folder.c_str(), on ? 0555 : 0755) == 0;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST(CacheCleanerTest, CachesGoSettingsAndLinkTargetsStay) {
  TTempTree tree;
  const TMachine m = tree.Machine();
  const fs::path v83 = fs::path("home/.1cv8/1C/1cv8");
  const fs::path ib = v83 / kIb;
  for (const char* cache : {"Config", "ConfigSave", "SICache", "vrs-cache"})
    tree.File(ib / cache / "sub" / "data.bin", "cache");
  tree.File(ib / "def.usr", "settings");
  tree.File(ib / "1cv8.pfl", "settings");
  tree.File(v83 / "1cv8cmn.pfl", "settings");
  tree.File(v83 / "not-an-ib" / "Config" / "x", "kept");
  // A link inside a cache to a folder outside it, and a cache that is itself a link.
  const fs::path outside = tree.File("outside/precious.txt", "keep me");
  fs::create_directory_symlink(tree / "outside", tree / ib / "Config" / "sub" / "link");
  const fs::path ib2 = v83 / "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
  tree.Folder(ib2);
  fs::create_directory_symlink(tree / "outside", tree / ib2 / "SICache");
  // An IB folder that is a link is not entered.
  fs::create_directory_symlink(tree / "outside",
                               tree / v83 / "bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee");
  // 8.1 under Wine.
  const fs::path wine81 = fs::path("wine/drive_c/users/me/AppData/Local/1C/1Cv81") / kIb;
  tree.File(wine81 / "Config" / "x", "cache");
  tree.File(wine81 / "1cv8.pfl", "settings");

  EXPECT_TRUE(Clear1CCache(m).empty());

  for (const char* cache : {"Config", "ConfigSave", "SICache", "vrs-cache"})
    EXPECT_FALSE(fs::exists(tree / ib / cache)) << cache;
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / ib2 / "SICache")));
  EXPECT_FALSE(fs::exists(tree / wine81 / "Config"));
  for (const fs::path& kept : {ib / "def.usr", ib / "1cv8.pfl", v83 / "1cv8cmn.pfl",
                               v83 / "not-an-ib" / "Config" / "x", wine81 / "1cv8.pfl"})
    EXPECT_TRUE(fs::exists(tree / kept)) << kept;
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(tree / v83 / "bbbbbbbb-bbbb-cccc-dddd-eeeeeeeeeeee" / "precious.txt"));
}

TEST(CacheCleanerTest, DeleteDirectoryStopsAtTheFirstFileThatStays) {
  TTempTree tree;
  const fs::path folder = tree.Folder("cache");
  tree.File("cache/a/1.bin");
  const fs::path stuck = tree.File("cache/b/2.bin");
  tree.File("cache/c/3.bin");
  if (!Freeze(tree / "cache/b", true)) GTEST_SKIP() << "cannot make a file undeletable here";
  const TDeleteResult r = DeleteDirectory(folder);
  Freeze(tree / "cache/b", false);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Message, "Не могу удалить файл: " + stuck.string());
  EXPECT_FALSE(fs::exists(tree / "cache/a"));
  EXPECT_TRUE(fs::exists(tree / "cache/c/3.bin"));

  // The failure is reported and the other caches are still cleared.
  const TMachine m = tree.Machine();
  const fs::path ib = fs::path("home/.1cv8/1C/1cv8") / kIb;
  tree.File(ib / "Config" / "x");
  const fs::path held = tree.File(ib / "SICache" / "y");
  tree.File(ib / "vrs-cache" / "z");
  ASSERT_TRUE(Freeze(tree / ib / "SICache", true));
  const std::vector<std::string> failures = Clear1CCache(m);
  Freeze(tree / ib / "SICache", false);
  EXPECT_THAT(failures, ::testing::ElementsAre("Не могу удалить файл: " + held.string()));
  EXPECT_FALSE(fs::exists(tree / ib / "Config"));
  EXPECT_FALSE(fs::exists(tree / ib / "vrs-cache"));
}

}  // namespace
}  // namespace talvenor::launcher::test
