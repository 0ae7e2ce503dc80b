// Which found IBs the table already holds, and the rows an import appends.

#include "client/launcher/base_import.h"

#include <gtest/gtest.h>

namespace talvenor::launcher {
namespace {

TDataSet BasesTable(std::vector<TRow> rows) {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer);
  ds.AddField("P1C_FILE_DB", TValueKind::Text);
  ds.AddField("p1c_8_server", TValueKind::Text);  // names are matched without regard to case
  ds.AddField("P1C_8_IB", TValueKind::Text);
  ds.AddField("P1C_8_WEB", TValueKind::Text);
  for (TRow& r : rows) ds.Append(std::move(r));
  return ds;
}

TImportBase Found(uint8_t kind, int32_t place, std::string file, std::string server = {},
                  std::string ib = {}, std::string web = {}) {
  TImportBase b;
  b.Types = kind;
  b.P1C_FILE_DB = std::move(file);
  b.P1C_8_SERVER = std::move(server);
  b.P1C_8_IB = std::move(ib);
  b.P1C_8_WEB = std::move(web);
  (kind == bt1C83 ? b.P1C_83_TYPE : kind == bt1C82 ? b.P1C_82_TYPE : b.P1C_80_81_TYPE) = place;
  return b;
}

TEST(BaseImportTest, ExistingIbsAreMarked) {
  const TDataSet table = BasesTable({
      {5, "D:\\Bases\\Trade", nullptr, nullptr, nullptr},
      {9, "Srvr=\"x\";Ref=\"y\"", "SRV1:1541", "Acc", ""},
      {12, "/home/Бухгалтерия/", "", "", "https://Web/ZUP"},
  });
  struct TCase {
    const char* Name;
    TImportBase Base;
    bool Exist;
  };
  const TCase cases[] = {
      {"file IB in another letter case", Found(bt1C83, 0, "d:\\bases\\TRADE"), true},
      {"file IB with a trailing separator", Found(bt1C82, 0, "D:\\Bases\\Trade\\"), true},
      {"Cyrillic folder in another case, without the separator",
       Found(bt1C83, 0, "/home/БУХГАЛТЕРИЯ"), true},
      {"new file IB", Found(bt1C83, 0, "D:\\Bases\\Sklad"), false},
      {"server IB", Found(bt1C81, 1, "whatever", "srv1:1541", "acc"), true},
      {"same IB on another server", Found(bt1C81, 1, "", "srv2", "acc"), false},
      {"server IB whose location text is in the table",
       Found(bt1C83, 1, "Srvr=\"x\";Ref=\"y\"", "x", "y"), false},
      {"web IB", Found(bt1C83, 2, "", "", "", "https://web/zup"), true},
      {"7.7 folder", Found(bt1C77, 0, "D:\\BASES\\TRADE\\"), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TImportBase> found{c.Base};
    MarkExisting(found, table);
    EXPECT_EQ(found[0].Exist, c.Exist);
  }
}

TEST(BaseImportTest, ImportRowsCarryPlaceholdersForTheServersNumbers) {
  std::vector<TImportBase> chosen{Found(bt1C83, 0, "/a"), Found(bt1C83, 1, "S", "srv", "ib"),
                                  Found(bt1C83, 2, "", "", "", "https://w")};
  chosen[0].Caption = "Первая";
  const TDataSet changes = ImportChanges(chosen, 4);
  ASSERT_EQ(changes.Changes.size(), 3u);
  EXPECT_TRUE(changes.Rows.empty());
  const auto cell = [&](size_t i, const char* field) {
    return changes.Changes[i].NewRow[static_cast<size_t>(changes.FieldIndex(field))];
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes.Changes[i].Kind, TChangeKind::Insert);
    EXPECT_EQ(cell(i, "UID"), TValue(-static_cast<int32_t>(1 + i)));
    EXPECT_EQ(cell(i, "PID"), TValue(4));
    EXPECT_EQ(cell(i, "TYPE"), TValue(static_cast<int32_t>(bt1C83)));
    EXPECT_EQ(cell(i, "COMMANDLINE"), TValue(""));
    EXPECT_EQ(cell(i, "LOCKED"), TValue(false));
    EXPECT_EQ(cell(i, "AUTO_HIDE"), TValue(false));
    EXPECT_EQ(cell(i, "SHOWING"), TValue(true));
  }
  EXPECT_EQ(cell(0, "CAPTION"), TValue("Первая"));
  EXPECT_EQ(cell(0, "P1C_FILE_DB"), TValue("/a"));
  EXPECT_EQ(cell(1, "P1C_8_SERVER"), TValue("srv"));
  EXPECT_EQ(cell(1, "P1C_83_TYPE"), TValue(1));
  EXPECT_EQ(cell(2, "P1C_8_WEB"), TValue("https://w"));
  EXPECT_EQ(cell(2, "P1C_83_TYPE"), TValue(2));
}

}  // namespace
}  // namespace talvenor::launcher
