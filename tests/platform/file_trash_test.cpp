// The trash that a remote "delete" uses: entries the desktop's file manager can restore,
// and a refusal (nothing deleted) where no trash can be made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/file_trash.h"

namespace talvenor::platform {
namespace {

namespace fs = std::filesystem;

class FileTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-trash-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "home");
    const char* old = std::getenv("XDG_DATA_HOME");
    old_ = old ? old : "";
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    old_.empty() ? unsetenv("XDG_DATA_HOME") : setenv("XDG_DATA_HOME", old_.c_str(), 1);
    fs::remove_all(root_);
  }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_;
  std::string old_;
};

TEST_F(FileTrash, FileAndFolderBecomeRestorableEntries) {
  std::ofstream(root_ / "home/отчёт 1.txt") << "text";
  fs::create_directories(root_ / "home/folder/sub");
  std::ofstream(root_ / "home/folder/sub/a") << "a";
  std::ofstream(root_ / "home/again.txt") << "first";

  std::string why;
  ASSERT_TRUE(MoveToTrash(root_ / "home/отчёт 1.txt", why)) << why;
  ASSERT_TRUE(MoveToTrash(root_ / "home/folder", why)) << why;
  ASSERT_TRUE(MoveToTrash(root_ / "home/again.txt", why)) << why;
  std::ofstream(root_ / "home/again.txt") << "second";
  ASSERT_TRUE(MoveToTrash(root_ / "home/again.txt", why)) << why;

  const fs::path trash = root_ / "data/Trash";
  EXPECT_FALSE(fs::exists(root_ / "home/folder"));
  EXPECT_EQ(Read(trash / "files/folder/sub/a"), "a");
  EXPECT_EQ(Read(trash / "files/again.txt"), "first");
  EXPECT_EQ(Read(trash / "files/again.txt.2"), "second");
  const std::string info = Read(trash / "info/отчёт 1.txt.trashinfo");
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The original place, escaped as the trash's format wants it.
  EXPECT_NE(info.find("%D0%BE%D1%82%D1%87%D1%91%D1%82%201.txt\n"), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
  EXPECT_NE(Read(trash / "info/again.txt.2.trashinfo").find("again.txt\n"), std::string::npos);
}

TEST_F(FileTrash, RefusedWhereNoTrashCanBeMadeAndNothingIsDeleted) {
  // The data home is a file: no trash can be made beside the item.
  std::ofstream(root_ / "data") << "not a folder";
  std::ofstream(root_ / "home/keep.txt") << "keep";
  std::string why;
  EXPECT_FALSE(MoveToTrash(root_ / "home/keep.txt", why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(Read(root_ / "home/keep.txt"), "keep");
  EXPECT_FALSE(MoveToTrash(root_ / "home/missing", why));
  EXPECT_FALSE(MoveToTrash("relative/path", why));
}

}  // namespace
}  // namespace talvenor::platform
