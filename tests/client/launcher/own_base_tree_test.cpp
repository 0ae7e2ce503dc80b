// The IB page's tree built from the assignments' paths, its search rule and the launch
// buttons a node offers.

#include "client/launcher/own_base_tree.h"

#include <gtest/gtest.h>

#include "tests/fixtures/own_bases_list.h"

namespace talvenor::launcher {
namespace {

int ByteCompare(const std::string& a, const std::string& b) {
  return a.compare(b);
}

// The tree as indented lines: "caption" for IBs, "[caption]" for folders.
void Dump(const TOwnBaseTree& t, int32_t i, int depth, std::vector<std::string>& out) {
  const TOwnBaseItem& item = t[i];
  const std::string name = item.Node.IsFolder ? "[" + item.Node.Caption + "]" : item.Node.Caption;
  out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + name);
  for (size_t r = 0; r < item.Children.size(); ++r) {
    const int32_t c = item.Children[r];
    EXPECT_EQ(t[c].Parent, i);
    EXPECT_EQ(t[c].Row, static_cast<int32_t>(r));
    Dump(t, c, depth + 1, out);
  }
}

TEST(OwnBaseTreeTest, FoldersFromPathsSortedFoldersFirst) {
  TDataSet list = test::OwnBasesList();
  // Table order differs from the tree order on purpose.
  test::AddOwnBase(list, test::Cells(1, 10, "Зарплата", ""));
  test::AddOwnBase(list, test::Cells(2, 11, "Архив 2020", "Sales\\Archive\\"));
  test::AddOwnBase(list, test::Cells(3, 12, "Торговля", "Sales\\"));
  // The same IB assigned twice, under two paths.
  test::AddOwnBase(list, test::Cells(4, 12, "Торговля", "Склад"));
  test::AddOwnBase(list, test::Cells(5, 13, "Бухгалтерия", ""));
  test::AddOwnBase(list, test::Cells(6, 14, "Остатки", "Склад\\"));

  const TOwnBaseTree tree = TOwnBaseTree::Build(OwnBasesFromDataSet(list), 7, &ByteCompare);
  std::vector<std::string> lines;
  Dump(tree, 0, 0, lines);
  const std::vector<std::string> expected = {
      "[Информационные базы]",
      "  [Sales]",
      "    [Archive]",
      "      Архив 2020",
      "    Торговля",
      // A path without the closing backslash still meets the folder of that name.
      "  [Склад]",
      "    Остатки",
      "    Торговля",
      "  Бухгалтерия",
      "  Зарплата",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(tree.BaseCount(), 6u);

  const TOwnBaseItem& root = tree[0];
  EXPECT_EQ(root.Node.USER_UID, 7);
  EXPECT_EQ(root.Node.ImageIndex, kRootImage);
  const int32_t archive = tree.FindFolder("Информационные базы\\Sales\\Archive\\");
  ASSERT_GE(archive, 0);
  EXPECT_EQ(tree[archive].Node.PKEY, -1);
  EXPECT_EQ(tree[archive].Node.ImageIndex, kFolderImage);
  EXPECT_EQ(tree[tree[archive].Parent].Node.Caption, "Sales");

  const int32_t twice = tree.FindBase(4);
  ASSERT_GE(twice, 0);
  EXPECT_EQ(tree[twice].Node.Path, "Склад");
  EXPECT_EQ(tree[twice].Node.BASE_UID, 12);
  EXPECT_EQ(tree[twice].Node.ImageIndex, 15);
  EXPECT_EQ(tree.FindBase(99), -1);
  EXPECT_EQ(tree.FindFolder("Sales\\"), -1);

  const TOwnBaseTree empty = TOwnBaseTree::Build({}, 7, &ByteCompare);
  EXPECT_EQ(empty.Size(), 1u);
  EXPECT_TRUE(empty[0].Children.empty());
}

TEST(OwnBaseTreeTest, SearchIgnoresLetterCase) {
  struct {
    const char* Caption;
    const char* Text;
    bool Match;
  } cases[] = {
      {"Бухгалтерия предприятия", "", true},
      {"Бухгалтерия предприятия", "бух", true},
      {"Бухгалтерия предприятия", "ПРЕДПР", true},
      {"Бухгалтерия предприятия", "зарп", false},
      {"Trade 2024", "trade", true},
      {"Trade 2024", "2025", false},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Caption) + " / " + c.Text);
    EXPECT_EQ(CaptionMatches(c.Caption, c.Text), c.Match);
  }
}

TEST(OwnBaseTreeTest, ButtonPagesAndConfiguratorRight) {
  struct {
    bool Folder;
    uint8_t Kind;
    int Page;
  } cases[] = {{true, 0, 0},       {false, btNone, 0}, {false, btApplication, 1},
               {false, bt1C77, 2}, {false, bt1C80, 3}, {false, bt1C81, 3},
               {false, bt1C82, 4}, {false, bt1C83, 4}, {false, 7, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + (c.Folder ? " folder" : ""));
    TUserBase1C n;
    n.IsFolder = c.Folder;
    n.BaseType = c.Kind;
    EXPECT_EQ(ButtonPageFor(n, 3), c.Page);
  }
  EXPECT_TRUE(ConfigButtonsShown({rAdminBases}, false));
  EXPECT_TRUE(ConfigButtonsShown({r1C}, true));
  EXPECT_FALSE(ConfigButtonsShown({r1C, rChat, rAdminUsers}, false));
}

}  // namespace
}  // namespace talvenor::launcher
