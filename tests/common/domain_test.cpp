#include <gtest/gtest.h>

#include "common/datetime.h"
#include "common/domain.h"
#include "common/smiles.h"
#include "common/text.h"

namespace talvenor {
namespace {

TEST(Domain, CompareVersion) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1.2.10.0", "1.2.9.5", 1},
      {"1.2.9.5", "1.2.10.0", -1},
      {"1.2", "1.2.5", 0},      // B may have more parts
      {"1.0.0.5", "1.0.0", 0},  // B with fewer parts: no decision, so no update
      {"1.x", "1.2", 0},
      {"2.0.0.0", "1.x", 1},  // decided before the bad part is reached
      {"1.0.0.1", "1.0.0.1", 0},
      {"", "", 0},
      {"10", "9", 1},
      {"1.0.0.2", "1.0.0.10", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST(Domain, OrdinalsAndRoleBits) {
  EXPECT_EQ(dbtMSSQL, 1);
  EXPECT_EQ(usBusy, 3);
  EXPECT_EQ(bt1C83, 6);
  EXPECT_EQ(TRoles({r1C}).Bits(), 1u);
  EXPECT_EQ(TRoles({rChat}).Bits(), 2u);
  EXPECT_EQ(TRoles({rAdminUsers}).Bits(), 4u);
  EXPECT_EQ(TRoles({rAdminBases}).Bits(), 8u);
  TRoles r(0xFFu);
  EXPECT_EQ(r.Bits(), 15u);
  r.Exclude(rChat);
  EXPECT_FALSE(r.Has(rChat));
  EXPECT_TRUE(r.Has(rAdminBases));
  EXPECT_STREQ(RoleColumn(rAdminUsers), "ROLE_ADMIN_USERS");
}

TEST(Domain, AssignCopiesEveryField) {
  TUserBase a;
  a.IsFolder = true;
  a.AutoLogin = true;
  a.USER_UID = 1;
  a.BASE_UID = 2;
  a.Login = "l";
  a.Pass = "p";
  a.Path = "x\\y";
  a.EXEC_PARAMS = "/N";
  a.BaseType = bt1C82;
  a.PKEY = 3;
  a.P1C_RUNMODE = rmThin;
  a.Showing = true;
  a.ImageIndex = 4;
  a.Caption = "База";
  TUserBase b;
  b.Assign(a);
  EXPECT_EQ(static_cast<TUserBase1C&>(b), static_cast<TUserBase1C&>(a));
}

TEST(Domain, SmileTable) {
  const auto& t = SmileTable();
  for (int i = 0; i < kSmileCount; ++i) {
    EXPECT_EQ(t[i].ChangeStr, "[IMG=" + std::to_string(i) + "]");
    EXPECT_FALSE(t[i].Str.empty());
  }
  EXPECT_EQ(t[0].Str, (std::vector<std::string>{":)", ":-)", "=)"}));
  EXPECT_EQ(t[5].Str[1], "\xD0\xBE_\xD0\x9E");  // Cyrillic о and О
  EXPECT_EQ(t[15].Str, (std::vector<std::string>{":-|"}));
  EXPECT_EQ(t[35].Str, (std::vector<std::string>{"*odnkls*"}));
}

TEST(Text, CaseAndReplace) {
  EXPECT_TRUE(SameText("Admin", "aDMIN"));
  EXPECT_TRUE(SameText("Иванов", "иВАНОВ"));
  EXPECT_TRUE(SameText("Ёлка", "ёЛКА"));
  EXPECT_FALSE(SameText("admin", "admin2"));
  EXPECT_EQ(UpperCase("users_bases"), "USERS_BASES");
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_TRUE(IsValidUtf8("plain ascii that is longer than eight bytes, Кириллица 😀"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
}

// The small parsers' helpers: blanks at the ends only, hex digits of either case, and an
// ASCII-only comparison that leaves the bytes of other letters alone.
TEST(Text, TrimHexAndAsciiComparison) {
  EXPECT_EQ(Trim(" \t a b \t"), "a b");
  EXPECT_EQ(Trim(" \r\n x\r\n", " \r\n"), "x");
  EXPECT_EQ(Trim("\r\nx "), "\r\nx");  // by default only spaces and tabs
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(HexDigit('0'), 0);
  EXPECT_EQ(HexDigit('9'), 9);
  EXPECT_EQ(HexDigit('a'), 10);
  EXPECT_EQ(HexDigit('F'), 15);
  EXPECT_EQ(HexDigit('g'), -1);
  EXPECT_EQ(HexDigit('/'), -1);
  EXPECT_TRUE(SameAscii("Setup.EXE", "setup.exe"));
  EXPECT_FALSE(SameAscii("setup.exe", "setup.ex"));
  EXPECT_FALSE(SameAscii("\xC0", "\xE0"));  // not folded as Latin-1 would be
  EXPECT_FALSE(SameAscii("Ива", "иВА"));
  EXPECT_FALSE(SameAscii("@", "`"));
}

// Runs of two-byte forms are checked a word at a time; a flaw in any lane must still show.
TEST(Text, Utf8RunsOfTwoByteForms) {
  const std::string run = "ИвановИвановИ";  // thirteen two-byte forms
  EXPECT_TRUE(IsValidUtf8(run));
  EXPECT_TRUE(IsValidUtf8("a" + run + "b"));  // the words start off the forms' boundary
  struct Case {
    const char* what;
    size_t at;
    char byte;
  } cases[] = {
      {"overlong lead C0", 0, '\xC0'},      {"overlong lead C1", 6, '\xC1'},
      {"lead without second", 2, 'x'},      {"second byte not 10xxxxxx", 5, 'A'},
      {"second byte as a lead", 7, '\xD0'}, {"three-byte lead in a pair", 4, '\xE0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = run;
    bad[c.at] = c.byte;
    EXPECT_FALSE(IsValidUtf8(bad));
    EXPECT_FALSE(IsValidUtf8("a" + bad + "b"));
  }
}

TEST(DateTime, CalendarRoundTrip) {
  EXPECT_EQ(TDateTime().ToString(), "1899-12-30 00:00:00.000");
  EXPECT_EQ(NoDateRangeMark().ToString(), "0001-01-01 01:01:01.001");
  const TDateTime t = TDateTime::Parse("2026-12-15 11:14:30.123");
  EXPECT_EQ(t.Parts(), (TDateParts{2026, 12, 15, 11, 14, 30, 123}));
  EXPECT_EQ(TDateTime::Parse("1899-12-29").Ms(), -TDateTime::kDayMs);
  EXPECT_EQ(TDateTime::FromParts(1970, 1, 1).UnixMs(), 0);
  EXPECT_THROW(TDateTime::Parse("2026-02-30"), std::invalid_argument);
  EXPECT_THROW(TDateTime::Parse("2026-12-15 25:00:00"), std::invalid_argument);
}

}  // namespace
}  // namespace talvenor
