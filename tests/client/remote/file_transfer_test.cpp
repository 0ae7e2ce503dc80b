// The file transfer module against recording portals: how a pass cuts and orders chunks,
// what arrives (folders, empty files, names, dates, modes), what a changed file, a cancel
// and a second try do, and what a peer that is no administrator, or a hostile one, can
// reach.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "client/remote/files/file_messages.h"
#include "client/remote/files/file_send_queue.h"
#include "tests/client/remote/file_fixture.h"

namespace talvenor::test {
namespace {

using remote::TFileSendQueue;
using remote::TSendItem;

std::shared_ptr<TSendItem> Item(const std::string& user, const fs::path& path) {
  auto scan = remote::ScanItem(path);
  auto item = std::make_shared<TSendItem>();
  item->User = user;
  item->Path = scan.Name;
  item->Folder = scan.Folder.string();
  item->Size = scan.Size;
  for (auto& r : scan.Rows) {
    remote::TSendRow row;
    row.Scan = std::move(r);
    item->Rows.push_back(std::move(row));
  }
  return item;
}

// --- the send pass ------------------------------------------------------------------------

TEST(FileSendPass, BudgetCutsChunksAndGathersSmallFiles) {
  TFileTemp temp;
  for (int i = 0; i < 60; ++i) WriteFile(temp / ("small/f" + std::to_string(100 + i)), Pattern(1000, i));
  WriteFile(temp / "big.bin", Pattern(250000));

  struct Case {
    const char* Item;
    std::vector<int64_t> FirstPass;  // data bytes of each chunk of the first pass
    size_t Passes;
  } cases[] = {
      // After the 48th file the soft budget (51200 - 48000) is below 4096.
      {"small", std::vector<int64_t>(48, 1000), 2},
      {"big.bin", {102400}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Item);
    TFileSendQueue q;
    const int id = q.Prepare(Item("ivanov", temp / c.Item));
    ASSERT_TRUE(q.Accept("ivanov", id, c.Item));
    auto first = q.Pass(4096, 102400);
    std::vector<int64_t> sizes;
    for (const auto& ch : first.Chunks) sizes.push_back(ch.Bytes);
    EXPECT_EQ(sizes, c.FirstPass);
    ASSERT_EQ(first.Starts.size(), 1u);
    size_t passes = 1;
    while (q.Active()) {
      q.Pass(4096, 102400);
      ++passes;
    }
    EXPECT_EQ(passes, c.Passes);
  }
}

TEST(FileSendPass, LatestAcceptedItemFirstAndRowsFromTheEnd) {
  TFileTemp temp;
  WriteFile(temp / "a/1", "one");
  WriteFile(temp / "a/2", "two");
  WriteFile(temp / "b", "bee");
  TFileSendQueue q;
  const int a = q.Prepare(Item("ivanov", temp / "a"));
  const int b = q.Prepare(Item("ivanov", temp / "b"));
  ASSERT_TRUE(q.Accept("ivanov", a, "a"));
  ASSERT_TRUE(q.Accept("ivanov", b, "b"));
  EXPECT_FALSE(q.Accept("ivanov", b, "b")) << "accepted twice";
  std::vector<std::string> order;
  for (const auto& c : q.Pass(4096, 102400).Chunks) order.push_back(c.Message.Get("file").AsText());
  const std::string last_row = remote::ScanItem(temp / "a").Rows.back().Name;
  const std::string first_row = remote::ScanItem(temp / "a").Rows.front().Name;
  EXPECT_EQ(order, (std::vector<std::string>{"b", last_row, first_row}));
}

TEST(FileSendPass, FileChangedOrShortenedWhileSentEndsWithAnErrorNotASum) {
  for (const bool shorten : {false, true}) {
    SCOPED_TRACE(shorten ? "shortened" : "changed");
    TFileTemp temp;
    WriteFile(temp / "f", Pattern(200000));
    TFileSendQueue q;
    const int id = q.Prepare(Item("ivanov", temp / "f"));
    ASSERT_TRUE(q.Accept("ivanov", id, "f"));
    ASSERT_EQ(q.Pass(4096, 102400).Chunks.size(), 1u);
    if (shorten) {
      ::truncate((temp / "f").c_str(), 1000);
    } else {
      WriteFile(temp / "f", Pattern(200000, 7));
      const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
      ::utimensat(AT_FDCWD, (temp / "f").c_str(), later, 0);
    }
    const auto pass = q.Pass(4096, 102400);
    ASSERT_EQ(pass.Chunks.size(), 1u);
    const TFunction& last = pass.Chunks[0].Message;
    EXPECT_FALSE(last.Has("sum"));
    EXPECT_FALSE(last.Get("err").AsText().empty());
    EXPECT_TRUE(last.Get("stop").AsBoolean());
  }
}

// --- between two modules --------------------------------------------------------------------

struct TEntry {
  std::string Content;
  bool Folder;
  mode_t Mode;
  int64_t MTime;
};

std::map<std::string, TEntry> Tree(const fs::path& root) {
  std::map<std::string, TEntry> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    const bool folder = S_ISDIR(st.st_mode);
    out[e.path().lexically_relative(root).string()] = {
        folder ? "" : ReadFile(e.path()), folder, st.st_mode & 0777, int64_t{st.st_mtim.tv_sec}};
  }
  return out;
}

TEST(FileTransferPair, FolderTreeArrivesWithContentDatesAndSafeModes) {
  TFileTemp temp;
  const fs::path src = temp / "src" / "Отчёт за год";
  fs::create_directories(src / "пустая папка");
  WriteFile(src / "только пустые/a", "");
  WriteFile(src / "только пустые/b", "");
  WriteFile(src / "zero", "");
  WriteFile(src / "Документ с пробелами.txt", "привет");
  WriteFile(src / "sub/big.bin", Pattern(300000));
  fs::permissions(src / "sub/big.bin", fs::perms(0755));  // no execute bit arrives
  WriteFile(src / "ro.txt", "read only");
  fs::permissions(src / "ro.txt", fs::perms(0444));
  const timespec old[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
  ::utimensat(AT_FDCWD, (src / "Документ с пробелами.txt").c_str(), old, 0);
  ::symlink("/etc/hostname", (src / "link").c_str());  // skipped, and named

  TFilePair pair(temp);
  pair.boss.Files->Send("ivanov", src.string(), "");
  pair.Pump();
  EXPECT_TRUE(pair.boss.Link->Has("fail putfile " + (src / "link").string()));

  auto sent = Tree(src);
  sent.erase("link");
  const auto got = Tree(pair.user.Inbox / "Отчёт за год");
  ASSERT_EQ(got.size(), sent.size());
  for (const auto& [name, e] : sent) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got.count(name));
    EXPECT_EQ(got.at(name).Content, e.Content);
    EXPECT_EQ(got.at(name).Folder, e.Folder);
    if (!e.Folder) {
      EXPECT_EQ(got.at(name).MTime, e.MTime);
      EXPECT_EQ(got.at(name).Mode & 0111, 0u);
    }
  }
  EXPECT_EQ(got.at("ro.txt").Mode & 0222, 0u);
  EXPECT_TRUE(pair.user.Link->Has("recv stop Отчёт за год"));
  EXPECT_TRUE(pair.boss.Link->Has("send stop Отчёт за год"));
}


TEST(FileTransferPair, SecondTryContinuesFromThePartHeldAndChangedFilesNeverLand) {
  TFileTemp temp;
  const std::string content = Pattern(1'000'000);
  WriteFile(temp / "src/big.bin", content);
  TFilePair pair(temp);
  pair.Connect();
  pair.boss.Files->Send("ivanov", (temp / "src/big.bin").string(), "");
  // A third of the file, then the connection breaks.
  for (int i = 0; i < 8; ++i) pair.Pump(1);
  pair.boss.Files->Close("ivanov");
  pair.Pump();
  const fs::path part = pair.user.Inbox / ".big.bin.tvpart";
  ASSERT_TRUE(fs::exists(part));
  const auto held = fs::file_size(part);
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, content.size());
  EXPECT_FALSE(fs::exists(pair.user.Inbox / "big.bin"));

  // Sent again: only the rest travels.
  int64_t traveled = 0;
  pair.Connect();
  pair.boss.Files->Send("ivanov", (temp / "src/big.bin").string(), "");
  pair.DataBytes = 0;
  pair.Pump();
  traveled = pair.DataBytes;
  EXPECT_EQ(traveled, int64_t(content.size() - held));
  EXPECT_EQ(ReadFile(pair.user.Inbox / "big.bin"), content);
  EXPECT_FALSE(fs::exists(part));

  // A part whose bytes differ from the file here is not continued: all of it travels.
  WriteFile(part, Pattern(300000, 9));
  fs::remove(pair.user.Inbox / "big.bin");
  traveled = 0;
  pair.user.Link->Notes.clear();
  pair.boss.Files->Send("ivanov", (temp / "src/big.bin").string(), "");
  pair.DataBytes = 0;
  pair.Pump();
  traveled = pair.DataBytes;
  EXPECT_EQ(traveled, int64_t(content.size()));
  EXPECT_EQ(ReadFile(pair.user.Inbox / "big.bin"), content);

  // A file changed while it is sent never replaces what the target held.
  WriteFile(pair.user.Inbox / "big.bin", "the old one");
  pair.user.Link->Notes.clear();
  pair.boss.Files->Send("ivanov", (temp / "src/big.bin").string(), "");
  for (int i = 0; i < 4; ++i) pair.Pump(1);
  WriteFile(temp / "src/big.bin", Pattern(1'000'000, 3));
  const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 5, 0}};
  ::utimensat(AT_FDCWD, (temp / "src/big.bin").c_str(), later, 0);
  pair.Pump();
  EXPECT_EQ(ReadFile(pair.user.Inbox / "big.bin"), "the old one");
  EXPECT_TRUE(pair.user.Link->Has("fail file big.bin"));
  EXPECT_TRUE(pair.boss.Link->Has("fail file big.bin"));
  EXPECT_FALSE(fs::exists(part));
}

TEST(FileTransferPair, ReceiversCancelStopsTheSenderAndKeepsThePart) {
  TFileTemp temp;
  WriteFile(temp / "src/big.bin", Pattern(600000));
  TFilePair pair(temp);
  pair.Connect();
  pair.boss.Files->Send("ivanov", (temp / "src/big.bin").string(), "");
  for (int i = 0; i < 4; ++i) pair.Pump(1);
  pair.user.Files->Cancel_Fetch("boss", "big.bin", "");
  pair.Pump();
  EXPECT_TRUE(pair.boss.Link->Has("send cancel"));
  EXPECT_TRUE(pair.user.Link->Has("recv cancel"));
  EXPECT_FALSE(fs::exists(pair.user.Inbox / "big.bin"));
  EXPECT_TRUE(fs::exists(pair.user.Inbox / ".big.bin.tvpart"));
}

// --- who may do what ----------------------------------------------------------------------

TEST(FileTransferRules, OnlyAnAdministratorReachesTheFilesOfTheOtherSide) {
  TFileTemp temp;
  WriteFile(temp / "boss-files/secret.txt", "secret");
  WriteFile(temp / "user-files/log.txt", "log");
  setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  TFilePair pair(temp);
  pair.Connect();
  const std::string secret = (temp / "boss-files/secret.txt").string();

  // The user asks the administrator's side for everything an administrator may do.
  struct Case {
    const char* What;
    TFunction Message;
  } refused[] = {
      {"list", TFunction("filecmd", {{"c", "list"}, {"file", temp.Path().string()}})},
      {"getfile", TFunction("getfile", {{"file", secret}, {"to", ""}})},
      {"del", TFunction("filecmd", {{"c", "del"}, {"file", secret}})},
      {"ren", TFunction("filecmd", {{"c", "ren"}, {"file", secret}, {"new", secret + "2"}})},
      {"mov", TFunction("filecmd", {{"c", "mov"}, {"file", secret}, {"new", "/tmp/x"}})},
      {"run", TFunction("filecmd", {{"c", "run"}, {"file", "/bin/touch"}, {"par", (temp / "ran").string()}})},
      {"md", TFunction("filecmd", {{"c", "md"}, {"dir", (temp / "made").string()}})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.What);
    pair.user.Portal->Sent.clear();
    pair.user.Link->Notes.clear();
    pair.boss.Portal->Data("ivanov", c.Message);
    pair.Pump();
    EXPECT_TRUE(pair.user.Link->Has("fail")) << "no answer";
    EXPECT_FALSE(pair.user.Link->Has("list"));
  }
  EXPECT_EQ(ReadFile(secret), "secret");
  EXPECT_FALSE(fs::exists(temp / "ran"));
  EXPECT_FALSE(fs::exists(temp / "made"));
  EXPECT_TRUE(fs::is_empty(pair.user.Inbox));

  // A "to" from the user is ignored: its item lands in the administrator's inbox.
  pair.user.Files->Send("boss", (temp / "user-files/log.txt").string(), (temp / "boss-files").string());
  pair.Pump();
  EXPECT_EQ(ReadFile(pair.boss.Inbox / "log.txt"), "log");
  EXPECT_FALSE(fs::exists(temp / "boss-files/log.txt"));

  // The administrator may: list, make a folder, delete into the trash, fetch.
  pair.boss.Files->GetFileList("ivanov", (temp / "user-files").string(), "");
  pair.boss.Files->Cmd_NewFolder("ivanov", (temp / "user-files/new").string());
  pair.Pump();
  EXPECT_TRUE(pair.boss.Link->Has("list " + (temp / "user-files").string()));
  EXPECT_EQ(pair.boss.Link->List.RowCount(), 1u);
  EXPECT_TRUE(fs::is_directory(temp / "user-files/new"));
  pair.boss.Files->Cmd_FileDelete("ivanov", (temp / "user-files/new").string());
  pair.boss.Files->Fetch("ivanov", (temp / "user-files/log.txt").string(), "");
  pair.Pump();
  EXPECT_FALSE(fs::exists(temp / "user-files/new"));
  EXPECT_TRUE(fs::is_directory(temp / "data/Trash/files/new"));
  EXPECT_EQ(ReadFile(pair.boss.Inbox / "log.txt"), "log");
  unsetenv("XDG_DATA_HOME");
}

TEST(FileTransferRules, ConnectionFromANonAdministratorIsRefused) {
  TFileTemp temp;
  TFilePair pair(temp);
  // The user adds the administrator to its group, or asks with "files": both refused.
  pair.user.Files->Open("boss");
  pair.Pump();
  EXPECT_FALSE(pair.boss.Files->Connected("ivanov"));
  EXPECT_FALSE(pair.user.Files->Connected("boss"));
  pair.boss.Portal->Data("ivanov", TFunction("files"));
  pair.Pump();
  EXPECT_FALSE(pair.boss.Files->Connected("ivanov"));
  EXPECT_TRUE(pair.user.Link->Has("fail files"));
}

// A peer that is an administrator but sends what no honest peer sends: nothing lands
// outside the target, nothing is followed through a link, nothing is too large.
TEST(FileTransferRules, HostileItemsNeverLeaveTheInbox) {
  TFileTemp temp;
  TFilePair pair(temp);
  pair.Connect();
  const fs::path outside = temp / "outside";
  fs::create_directories(outside);
  ::symlink(outside.c_str(), (pair.user.Inbox / "planted").c_str());
  WriteFile(outside / "victim", "untouched");
  ::symlink((outside / "victim").c_str(), (pair.user.Inbox / "victim").c_str());

  auto rows = [](std::vector<std::pair<std::string, int64_t>> list) {
    TDataSet ds;
    ds.AddField("name", TValueKind::Text);
    ds.AddField("size", TValueKind::LargeInt);
    for (auto& [n, s] : list) ds.Append({TValue(n), TValue(s)});
    return ds;
  };
  auto put = [&](const std::string& path, int64_t size, TDataSet ds, const std::string& to = "") {
    return TFunction("putfile", {{"id", 0}, {"path", path}, {"to", to}, {"size", size}, {"rows", ds}});
  };
  auto chunk = [](const std::string& path, const std::string& row, int64_t at, std::string data) {
    TFunction f("file", {{"file", row}, {"path", path}, {"at", at}});
    f.Append("data", TValue::Bytes(data));
    f.Append("fattr", 0x20);
    f.Append("sum", TValue::String(remote::Sha256Hex(data)));
    f.Append("stop", true);
    return f;
  };
  TDataSet huge = rows({});
  for (size_t i = 0; i <= remote::fmsg::kMaxRowsPerItem; ++i) huge.Append({TValue("f" + std::to_string(i)), TValue(int64_t{0})});

  struct Case {
    const char* What;
    std::vector<TFunction> Messages;
    bool Refused = true;
  } cases[] = {
      {"dot-dot", {put("x", 2, rows({{"..\\escaped", 2}})), chunk("x", "..\\escaped", 0, "ab")}},
      {"dot-dot inside", {put("x", 2, rows({{"a\\..\\..\\escaped", 2}})), chunk("x", "a\\..\\..\\escaped", 0, "ab")}},
      {"absolute", {put("x", 2, rows({{"\\tmp\\escaped", 2}})), chunk("x", "\\tmp\\escaped", 0, "ab")}},
      {"drive", {put("x", 2, rows({{"C:\\escaped", 2}})), chunk("x", "C:\\escaped", 0, "ab")}},
      {"slash", {put("x", 2, rows({{"a/../../escaped", 2}})), chunk("x", "a/../../escaped", 0, "ab")}},
      {"NUL", {put("x", 2, rows({{std::string("a\0b", 3), 2}}))}},
      {"through a planted folder link", {put("planted", 2, rows({{"planted\\escaped", 2}})), chunk("planted", "planted\\escaped", 0, "ab")}},
      // Received beside the link and renamed over it: the link goes, its target stays.
      {"over a planted file link", {put("victim", 2, rows({{"victim", 2}})), chunk("victim", "victim", 0, "ab")}, false},
      {"negative at", {put("n", 2, rows({{"n", 2}})), chunk("n", "n", -5, "ab")}},
      {"at beyond the size", {put("b", 2, rows({{"b", 2}})), chunk("b", "b", 3, "ab")}},
      {"more data than announced", {put("m", 2, rows({{"m", 2}})), chunk("m", "m", 0, "abcdef")}},
      {"a chunk never announced", {chunk("u", "u", 0, "ab")}},
      {"sizes that do not add up", {put("s", 1, rows({{"s", 2}})), chunk("s", "s", 0, "ab")}},
      {"a huge files set", {put("h", 0, huge)}},
      {"a target folder from a peer without the right", {put("t", 2, rows({{"t", 2}}), "/nonexistent")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    pair.boss.Link->Notes.clear();
    for (const TFunction& m : c.Messages) pair.user.Portal->Data("boss", m);
    pair.Pump();
    EXPECT_EQ(pair.boss.Link->Has("fail"), c.Refused) << "refused without an answer";
    EXPECT_FALSE(fs::exists(temp / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    EXPECT_FALSE(fs::exists(outside / "escaped"));
    EXPECT_EQ(ReadFile(outside / "victim"), "untouched");
  }
  EXPECT_EQ(ReadFile(pair.user.Inbox / "victim"), "ab");
  EXPECT_FALSE(fs::is_symlink(pair.user.Inbox / "victim"));
}

// --- progress figures -------------------------------------------------------------------

TEST(FileTransferProgress, TimeTextsAndUnstartedItems) {
  EXPECT_EQ(remote::TimeText(59), "00:00:59");
  EXPECT_EQ(remote::TimeText(3600), "01:00:00");
  EXPECT_EQ(remote::TimeText(3661), "01:01:01");
  auto link = std::make_shared<remote::TPFileTransferUI>();
  int64_t now = 1000;
  link->Clock = [&] { return now; };
  EXPECT_THROW(link->Call_Recv("x", "", 10), std::runtime_error);
  link->Call_RecvStart("x", "", 1000);
  now += 2000;
  link->Call_Recv("x", "", 500);
  const auto f = link->RecvFigures();
  EXPECT_EQ(f.KBit, 2);  // 500 bytes × 8 in 2000 ms
  EXPECT_EQ(f.ETA, "00:00:02");
  EXPECT_EQ(f.TotalTime, "00:00:02");
  EXPECT_TRUE(f.Running());
}

}  // namespace
}  // namespace talvenor::test
