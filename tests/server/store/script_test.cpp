#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/store/db_connect.h"
#include "server/store/sql_script.h"

namespace talvenor::store {
namespace {

TEST(SqlScript, SplitsOutsideQuotesNamesAndComments) {
  const std::string script =
      "-- a comment; with :colon\n"
      "CREATE TABLE [a;b] (X TEXT DEFAULT 'it''s; fine');\n"
      "/* block; :name */ INSERT INTO T VALUES (\"q;\");\n"
      "USE [aaa]\n"
      "go\n"
      "SELECT 1 -- tail; comment\n"
      "GO   \n"
      "  ;  ;\n";
  const std::vector<std::string> expected = {
      "CREATE TABLE [a;b] (X TEXT DEFAULT 'it''s; fine')",
      "INSERT INTO T VALUES (\"q;\")",
      "USE [aaa]",
      "SELECT 1",
  };
  EXPECT_EQ(SplitSqlScript(script), expected);
}

TEST(SqlScript, DatabaseNameIsCheckedAndQuotedWherePlacedIntoSql) {
  EXPECT_EQ(QuoteMssqlName("Talvenor"), "[Talvenor]");
  EXPECT_EQ(QuoteMssqlName("База 1"), "[База 1]");
  EXPECT_EQ(QuoteMssqlName("x]; DROP DATABASE master; --"), "[x]]; DROP DATABASE master; --]");
  for (const std::string& bad :
       {std::string(), std::string(" lead"), std::string("trail "), std::string("a\nb"),
        std::string("\xff\xfe"), std::string(129, 'n')})
    EXPECT_THROW(QuoteMssqlName(bad), std::invalid_argument) << bad;

  // "[aaa]" in any letter case becomes the quoted name, so the text cannot break out.
  EXPECT_EQ(PrepareMssqlScript("USE [aaa]\nGO\nALTER DATABASE [AaA] SET X", "a]b"),
            "USE [a]]b]\nGO\nALTER DATABASE [a]]b] SET X");
}

TEST(SqlScript, OdbcValuesCannotAddKeys) {
  TDBSettings s;
  s.Type = dbtMSSQL;
  s.Server = "db.local,1433";
  s.Database = "Talvenor";
  s.UserName = "svc";
  s.Password = "p;w}d=x";
  EXPECT_EQ(MssqlConnectString(s, true),
            "DRIVER=FreeTDS;SERVER=db.local;PORT=1433;DATABASE=Talvenor;UID=svc;"
            "PWD={p;w}}d=x};APP=TalvenorServer;ClientCharset=UTF-8;");
  EXPECT_EQ(MssqlConnectString(s, false).find("DATABASE"), std::string::npos);
}

TEST(SqlScript, ShippedMssqlScriptSplitsIntoStatements) {
  std::ifstream in(std::string(TALVENOR_SCRIPT_FOLDER) + "/CreateScripts/mssql.sql");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const auto statements = SplitSqlScript(PrepareMssqlScript(text.str(), "Tal"));
  ASSERT_FALSE(statements.empty());
  EXPECT_EQ(statements.front(), "USE [Tal]");
  for (const auto& st : statements) {
    EXPECT_EQ(st.find("[aaa]"), std::string::npos);
    EXPECT_EQ(st.find("\nGO"), std::string::npos) << st;
    EXPECT_EQ(st.find("--"), std::string::npos) << st;
  }
}

}  // namespace
}  // namespace talvenor::store
