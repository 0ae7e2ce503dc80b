// Starter lists read by their grammar, in every encoding they come in, and the lists of each
// platform found on a temporary machine.

#include "client/launcher/starter_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/launcher/list_text.h"
#include "common/base_image.h"
#include "tests/client/launcher/launcher_fixture.h"

namespace talvenor::launcher::test {
namespace {

std::string Utf16Le(std::u16string_view text, bool bom = true) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TImportBase Base(uint8_t kind, std::string caption) {
  TImportBase b;
  b.Caption = std::move(caption);
  b.BaseType = kind;
  b.Types = kind;
  b.ImageIndex = BasesImageIndex(kind, "");
  return b;
}
TImportBase FileIb(std::string caption, std::string folder, uint8_t kind = bt1C83) {
  TImportBase b = Base(kind, std::move(caption));
  b.Path = b.P1C_FILE_DB = std::move(folder);
  return b;
}
TImportBase ServerIb(std::string caption, std::string server, std::string ib, std::string path,
                     uint8_t kind = bt1C83) {
  TImportBase b = Base(kind, std::move(caption));
  b.P1C_8_SERVER = std::move(server);
  b.P1C_8_IB = std::move(ib);
  b.Path = b.P1C_FILE_DB = std::move(path);
  (kind == bt1C83 ? b.P1C_83_TYPE : kind == bt1C82 ? b.P1C_82_TYPE : b.P1C_80_81_TYPE) = 1;
  return b;
}
TImportBase WebIb(std::string caption, std::string address) {
  TImportBase b = Base(bt1C83, std::move(caption));
  b.Path = b.P1C_8_WEB = std::move(address);
  b.P1C_83_TYPE = 2;
  return b;
}

TEST(StarterListTest, ListTextsAgainstTheIbsFound) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    uint8_t Kind;
    std::vector<TImportBase> Found;
  };
  const std::string list_lf =
      "[Торговля]\nConnect=File=\"D:\\Bases\\Trade\";\nID=1\n[Бухгалтерия]\n"
      "Connect=Srvr=\"srv1\";Ref=\"acc\";\n";
  const std::vector<TImportBase> two = {
      FileIb("Торговля", "D:\\Bases\\Trade"),
      ServerIb("Бухгалтерия", "srv1", "acc", "Srvr=\"srv1\";Ref=\"acc\"")};
  const TCase cases[] = {
      {"UTF-8, LF, no byte-order mark", list_lf, bt1C83, two},
      {"UTF-8 with byte-order mark, CRLF",
       "\xEF\xBB\xBF[Торговля]\r\nConnect=File=\"D:\\Bases\\Trade\";\r\n"
       "[Бухгалтерия]\r\nConnect=Srvr=\"srv1\";Ref=\"acc\";\r\n",
       bt1C83, two},
      {"UTF-16 LE with byte-order mark, CRLF",
       Utf16Le(u"[Торговля]\r\nConnect=File=\"D:\\Bases\\Trade\";\r\nFolder=/\r\n[Бухгалтерия]"
               u"\r\nConnect=Srvr=\"srv1\";Ref=\"acc\";\r\n"),
       bt1C83, two},
      {"Windows-1251 without a mark",
       "[\xD2\xEE\xF0\xE3\xEE\xE2\xEB\xFF]\r\nConnect=File=\"D:\\Bases\\Trade\";\r\n",
       bt1C82,
       {FileIb("Торговля", "D:\\Bases\\Trade", bt1C82)}},
      {"comments and blank lines",
       "; exported\n\n# by hand\n  [A]  \n\n; note\nConnect=File=\"/b/a\";\n",
       bt1C83,
       {FileIb("A", "/b/a")}},
      {"quoted ; and doubled quotes in a folder",
       "[A]\nConnect=File=\"D:\\Bases;Old\\My \"\"Base\"\"\";\n",
       bt1C83,
       {FileIb("A", "D:\\Bases;Old\\My \"Base\"")}},
      {"server with port, fields in another order, Connect not first",
       "[A]\nID=5\nOrderInList=1\nConnect=Ref=\"acc\";Srvr=\"srv1:1541\";\n",
       bt1C81,
       {ServerIb("A", "srv1:1541", "acc", "Srvr=\"srv1:1541\";Ref=\"acc\"", bt1C81)}},
      {"plain values and names in another case",
       "[A]\nconnect=SRVR=srv2;REF=zup\n",
       bt1C82,
       {ServerIb("A", "srv2", "zup", "Srvr=\"srv2\";Ref=\"zup\"", bt1C82)}},
      {"web IB where the kind has them",
       "[Web]\nConnect=ws=\"https://web/acc\";wsn=\"u\";\n",
       bt1C83,
       {WebIb("Web", "https://web/acc")}},
      {"web IB skipped for 8.1", "[Web]\nConnect=ws=\"https://web/acc\";\n", bt1C81, {}},
      {"empty Connect and a section without one are skipped",
       "[Empty]\nConnect=\n[None]\nID=1\n[A]\nConnect=File=\"/a\";\n",
       bt1C83,
       {FileIb("A", "/a")}},
      {"a header on the last line",
       "[A]\nConnect=File=\"/a\";\n[Last]",
       bt1C83,
       {FileIb("A", "/a")}},
      {"brackets in a caption and in a folder",
       "[База [архив]]\nConnect=File=\"/b/[old]\";\n",
       bt1C83,
       {FileIb("База [архив]", "/b/[old]")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ReadStarterList(DecodeListText(c.Bytes), c.Kind), c.Found);
  }
}

TEST(StarterListTest, SharedListsOfTheStarterSettings) {
  EXPECT_EQ(SharedLists(DecodeListText(
                Utf16Le(u"CommonCfgLocation=\r\nCommonInfoBases=/srv/lists/all.v8i\r\n"
                        u"commoninfobases = \"/srv/lists/two.v8i\"\r\nCommonInfoBases=\r\n"))),
            (std::vector<std::string>{"/srv/lists/all.v8i", "/srv/lists/two.v8i"}));
}

TEST(StarterListTest, ListsOfEachPlatformOnTheMachine) {
  TTempTree tree;
  TMachine m = tree.Machine();
  const std::string shared =
      tree.File("srv/shared.v8i", "[Общая]\nConnect=File=\"/srv/common\";\n").string();
  tree.File("home/.1C/1cestart/ibases.v8i", "[Своя]\nConnect=File=\"/home/base\";\n");
  tree.File("home/.1C/1cestart/1cestart.cfg",
            Utf16Le(u"CommonInfoBases=" + std::u16string(shared.begin(), shared.end()) +
                    u"\r\nCommonInfoBases=/srv/missing.v8i\r\n"));
  tree.File("wine/drive_c/users/me/AppData/Roaming/1C/1Cv81/ibases.v8i",
            "[Старая]\nConnect=File=\"D:\\Old\";\n");
  tree.Folder("wine/drive_c/users/Public/AppData/Roaming");

  TStarterLists r = LoadStarterLists(m, bt1C83);
  EXPECT_EQ(r.Bases, (std::vector<TImportBase>{FileIb("Своя", "/home/base"),
                                               FileIb("Общая", "/srv/common")}));
  EXPECT_EQ(r.Message, "Не удалось прочитать общий список информационных баз /srv/missing.v8i");

  r = LoadStarterLists(m, bt1C81);
  EXPECT_EQ(r.Bases, (std::vector<TImportBase>{FileIb("Старая", "D:\\Old", bt1C81)}));
  EXPECT_EQ(r.Message, "");

  r = LoadStarterLists(m, bt1C80);
  EXPECT_TRUE(r.Bases.empty());
  EXPECT_EQ(r.Message, "Не обнаружены зарегистрированные базы 1С Предприятия 8.0!");

  // 7.7: nothing and no word without a Wine registry or without the key, a word for an empty
  // key, the failure text for a file that is not a registry.
  r = LoadStarterLists(m, bt1C77);
  EXPECT_TRUE(r.Bases.empty());
  EXPECT_EQ(r.Message, "");
  const std::string head = "WINE REGISTRY Version 2\n\n";
  const std::string key = "[Software\\\\1C\\\\1Cv7\\\\7.7\\\\Titles] 1700000000\n";
  struct TCase {
    std::string Reg;
    std::vector<TImportBase> Found;
    std::string Message;
  };
  TImportBase old77 = FileIb("Склад", "C:\\1C\\Sklad\\", bt1C77);
  const TCase cases[] = {
      {head + "[Software\\\\Other] 1\n\"a\"=\"b\"\n", {}, ""},
      {head + key + "\n", {}, "Не обнаружены информационные базы 1С Предприятия 7.7!"},
      {head + key + "\"C:\\\\1C\\\\Sklad\\\\\"=\"\\x0421\\x043a\\x043b\\x0430\\x0434\"\n",
       {old77},
       ""},
      {"garbage", {}, "Не удалось получить список баз 1С Предприятия 7.7!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reg);
    tree.File("wine/user.reg", c.Reg);
    r = LoadStarterLists(m, bt1C77);
    EXPECT_EQ(r.Bases, c.Found);
    EXPECT_EQ(r.Message, c.Message);
  }
}

TEST(StarterListTest, MissingListFileGivesThePlatformsText) {
  const TStarterLists r = ReadStarterListFile("/nonexistent/ibases.v8i", bt1C82);
  EXPECT_TRUE(r.Bases.empty());
  EXPECT_EQ(r.Message, "Не обнаружены зарегистрированные базы 1С Предприятия 8.2!");
}

}  // namespace
}  // namespace talvenor::launcher::test
