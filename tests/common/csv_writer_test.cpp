#include "common/csv_writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/audit_csv.h"

namespace talvenor {
namespace {

TEST(CsvWriter, FieldsAreQuotedAndFormulasDisarmed) {
  const struct {
    std::string In, Out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r\nlf", "\"cr\r\nlf\""},
      {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
      {"+7 495", "'+7 495"},
      {"-1", "'-1"},
      {"@cmd", "'@cmd"},
      {"=HYPERLINK(\"x\",1)", "\"'=HYPERLINK(\"\"x\"\",1)\""},
      {"a=b", "a=b"},  // only a leading formula character counts
      {"Журнал действий, «ёж»", "\"Журнал действий, «ёж»\""},
      {"Пётр", "Пётр"},
  };
  for (const auto& c : cases) EXPECT_EQ(CsvField(c.In), c.Out) << c.In;
}

TEST(CsvWriter, AnAuditExportStartsWithTheMarkAndEndsEveryLineWithCrLf) {
  TDataSet rows;
  rows.AddField("UID", TValueKind::Integer);
  rows.AddField("CREATED", TValueKind::DateTime);
  rows.AddField("ACTOR", TValueKind::Text);
  rows.AddField("KIND", TValueKind::Text);
  rows.AddField("TARGET", TValueKind::Text);
  rows.AddField("DETAILS", TValueKind::Text);
  rows.AddField("SECONDS", TValueKind::Integer);
  rows.Append({7, TDateTime::FromParts(2026, 12, 18, 9, 5, 1, 20), "admin", "desk.end", "ivanov",
               "начало, конец", 65});
  rows.Append({8, TDateTime::FromParts(2026, 12, 18, 9, 6), "admin", "file.del", "ivanov",
               "-rf \"x\"", TValue()});
  std::ostringstream out;
  WriteAuditCsv(out, rows);
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBF"
            "Время,Кто,Действие,Над кем / чем,Подробности,Секунд\r\n"
            "2026-12-18 09:05:01.020,admin,desk.end,ivanov,\"начало, конец\",65\r\n"
            "2026-12-18 09:06:00.000,admin,file.del,ivanov,\"'-rf \"\"x\"\"\",\r\n");
}

}  // namespace
}  // namespace talvenor
