// Reading the own-IB list as the server sends it into tree nodes and launch columns.

#include "common/user_base_row.h"
#include "tests/fixtures/own_bases_list.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// The list as the server builds it: the assignment's columns, then the IB's.
TDataSet OwnList() {
  TDataSet ds = test::OwnBasesList();
  const TDateTime from = TDateTime::FromParts(2026, 1, 2, 3);
  const TDateTime to = TDateTime::FromParts(2026, 1, 3);
  ds.Append({11,   4,    7,  "Иванов",   "p",     true,    "Отдел\\", "/UCx",
             1,    7,    2,  "Торговля", 6,       nullptr, "/L ru",   "/b/t",
             0,    0,    1,  "srv",      "trade", "",      "",        "8.3.24",
             true, from, to, "Закрытие", false,   true});
  // A row with nulls everywhere the store allows them.
  ds.Append({12, 4, 8, nullptr, nullptr, false, nullptr, nullptr, 0, 8, 0, "Отчёт", 1,
             "/home/u/отчёт.xlsx"});
  // A kind outside a byte, a run mode outside a byte.
  ds.Append({13, 4, 9, "", "", false, "", "", 257, 9, 0, "X", 300});
  return ds;
}

TEST(UserBaseRowTest, RowsBecomeNodesAndLaunchColumns) {
  const std::vector<TOwnBase> rows = OwnBasesFromDataSet(OwnList());
  ASSERT_EQ(rows.size(), 3u);

  TUserBase1C n;
  n.AutoLogin = true;
  n.USER_UID = 4;
  n.BASE_UID = 7;
  n.Login = "Иванов";
  n.Pass = "p";
  n.Path = "Отдел\\";
  n.EXEC_PARAMS = "/UCx";
  n.BaseType = 6;
  n.PKEY = 11;
  n.P1C_RUNMODE = 1;
  n.Showing = true;
  n.ImageIndex = 15;
  n.Caption = "Торговля";
  EXPECT_EQ(rows[0].Node, n);
  TBaseLaunch b;
  b.P1C_EXEC_PARAMS = "/L ru";
  b.P1C_FILE_DB = "/b/t";
  b.P1C_83_TYPE = 1;
  b.P1C_8_SERVER = "srv";
  b.P1C_8_IB = "trade";
  b.P1C_83_VERSION = "8.3.24";
  b.LOCKED = true;
  b.LOCKED_DATE = TDateTime::FromParts(2026, 1, 2, 3);
  b.LOCKED_DATE_END = TDateTime::FromParts(2026, 1, 3);
  b.LOCKED_TEXT = "Закрытие";
  EXPECT_EQ(rows[0].Base, b);

  EXPECT_EQ(rows[1].Node.Login, "");
  EXPECT_FALSE(rows[1].Node.Showing);
  EXPECT_EQ(rows[1].Node.ImageIndex, 7);  // a spreadsheet
  EXPECT_EQ(rows[1].Base.COMMANDLINE, "/home/u/отчёт.xlsx");
  EXPECT_TRUE(rows[1].Base.LOCKED_DATE.IsZero());

  EXPECT_EQ(rows[2].Node.BaseType, 255);
  EXPECT_EQ(rows[2].Node.P1C_RUNMODE, rmThick);
  EXPECT_EQ(rows[2].Node.ImageIndex, 4);

  TOwnBase found;
  ASSERT_TRUE(FindOwnBase(OwnList(), 12, found));
  EXPECT_EQ(found, rows[1]);
  EXPECT_FALSE(FindOwnBase(OwnList(), 99, found));
}

TEST(UserBaseRowTest, ColumnsAreFoundByNameInAnyOrderAndCase) {
  TDataSet ds;
  ds.AddField("type", TValueKind::Integer);
  ds.AddField("pkey", TValueKind::Integer);
  ds.AddField("Caption", TValueKind::Text);
  ds.Append({5, 3, "Без остального"});
  const std::vector<TOwnBase> rows = OwnBasesFromDataSet(ds);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Node.BaseType, 5);
  EXPECT_EQ(rows[0].Node.PKEY, 3);
  EXPECT_EQ(rows[0].Node.Caption, "Без остального");
  EXPECT_EQ(rows[0].Base, TBaseLaunch{});

  ds.Rows[0][2] = TValue(TRecord{});
  EXPECT_THROW(OwnBasesFromDataSet(ds), TValueError);
}

TEST(UserBaseRowTest, ImageOfEachKind) {
  struct TCase {
    int32_t Kind;
    const char* CommandLine;
    int32_t Image;
  };
  const TCase cases[] = {{1, "/d/a.docx", 6}, {1, "C:\\a.odt", 6}, {1, "/d/a.ods", 7},
                         {1, "/d/a.djvu", 8}, {1, "/d/a.DOCX", 5}, {1, "/d.doc/a", 5},
                         {1, "/d/a.do", 5},   {2, "", 9},          {3, "", 13},
                         {4, "", 13},         {5, "", 15},         {6, "", 15},
                         {0, "", 4},          {7, "", 4}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Kind) + " " + c.CommandLine);
    TDataSet ds;
    ds.AddField("TYPE", TValueKind::Integer);
    ds.AddField("COMMANDLINE", TValueKind::Text);
    ds.Append({c.Kind, c.CommandLine});
    EXPECT_EQ(OwnBasesFromDataSet(ds)[0].Node.ImageIndex, c.Image);
  }
}

}  // namespace
}  // namespace talvenor
