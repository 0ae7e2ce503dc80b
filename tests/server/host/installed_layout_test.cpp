#include "server/host/installed_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace talvenor {
namespace {

namespace fs = std::filesystem;

// A file system root in a temporary folder, with the package's program and unit as each
// case lays them out.
class InstalledLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("talvenor-layout-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path Put(const fs::path& relative, mode_t mode, uid_t owner) {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    ::chmod(file.c_str(), mode);
    if (::chown(file.c_str(), owner, static_cast<gid_t>(-1)) != 0) owner_ok_ = false;
    return file;
  }

  fs::path root_;
  bool owner_ok_ = true;
};

TEST_F(InstalledLayout, OnlyTheProgramAndUnitThatRootAloneMayChangeMakeAPackagedServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "files owned by root need root to lay out";
  struct TCase {
    const char* name;
    const char* program;  // below the root
    mode_t program_mode;
    uid_t program_owner;
    bool unit;
    mode_t unit_mode;
    bool packaged;
  } cases[] = {
      {"the package's server", "usr/sbin/talvenor-server", 0755, 0, true, 0644, true},
      {"the package's window", "usr/sbin/talvenor-server-window", 0755, 0, true, 0644, true},
      {"no unit", "usr/sbin/talvenor-server", 0755, 0, false, 0644, false},
      {"a unit anybody may change", "usr/sbin/talvenor-server", 0755, 0, true, 0666, false},
      {"a program of another owner", "usr/sbin/talvenor-server", 0755, 1000, true, 0644, false},
      {"a program its group may change", "usr/sbin/talvenor-server", 0775, 0, true, 0644, false},
      {"a copy in a folder of its own", "opt/talvenor/talvenor-server", 0755, 0, true, 0644, false},
      {"in /usr/local", "usr/local/sbin/talvenor-server", 0755, 0, true, 0644, false},
  };
  for (const TCase& c : cases) {
    fs::remove_all(root_);
    const fs::path program = Put(c.program, c.program_mode, c.program_owner);
    if (c.unit) Put("lib/systemd/system/talvenor-server.service", c.unit_mode, 0);
    ASSERT_TRUE(owner_ok_);
    const auto layout = PackagedServer(program, root_);
    ASSERT_EQ(layout.has_value(), c.packaged) << c.name;
    if (!layout) continue;
    EXPECT_EQ(layout->Home, root_ / "var/lib/talvenor") << c.name;
    EXPECT_EQ(layout->ConfigFile, root_ / "etc/talvenor/ConfigServer.ini") << c.name;
    EXPECT_EQ(layout->ServerProgram, root_ / "usr/sbin/talvenor-server") << c.name;
  }
}

TEST_F(InstalledLayout, CreationScriptsBesideTheProgramOrInItsShareFolder) {
  Put("build/CreateScripts/sqlite.sql", 0644, ::geteuid());
  Put("usr/share/talvenor/CreateScripts/sqlite.sql", 0644, ::geteuid());
  fs::create_directories(root_ / "usr/sbin");
  fs::create_directories(root_ / "empty");
  EXPECT_EQ(ServerDataFolder(root_ / "build"), root_ / "build");
  EXPECT_EQ(ServerDataFolder(root_ / "usr/sbin"), root_ / "usr/share/talvenor");
  EXPECT_EQ(ServerDataFolder(root_ / "empty"), root_ / "empty");
}

}  // namespace
}  // namespace talvenor
