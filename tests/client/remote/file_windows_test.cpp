// The file transfer's windows offscreen, over two modules joined by recording portals: the
// list's sort rules and texts, the transfer window on both sides, and the administrator's
// browser listing the other side and fetching from it. With TALVENOR_SHOT_DIR set, the
// windows are also saved as pictures there (scripts/screenshots).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>

#include "client/remote/files/ui/file_browser.h"
#include "client/remote/files/ui/file_explorer.h"
#include "client/remote/files/ui/file_windows.h"
#include "tests/client/remote/file_fixture.h"

namespace talvenor::test {
namespace {

using remote::TFileListModel;

void EnsureApplication() {
  if (qApp) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "remote-files-window-tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

net::TExecutor UiExecutor() {
  return [](net::TTask t) { QMetaObject::invokeMethod(qApp, std::move(t), Qt::QueuedConnection); };
}

void Shot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("TALVENOR_SHOT_DIR");
  if (dir.isEmpty()) return;
  w->grab().save(dir + '/' + name + ".png");
}

// Pumps both sides and the UI thread's queue until `pred` holds.
template <class F>
bool Settle(TFilePair& pair, F&& pred) {
  for (int i = 0; i < 200; ++i) {
    pair.Pump();
    QApplication::processEvents();
    if (pred()) return true;
  }
  return false;
}

TDataSet Listing(std::vector<std::tuple<std::string, int, int64_t>> rows) {
  TDataSet ds;
  ds.AddField("file", TValueKind::Text);
  ds.AddField("age", TValueKind::DateTime);
  ds.AddField("attr", TValueKind::Integer);
  ds.AddField("size", TValueKind::LargeInt);
  for (auto& [name, attr, size] : rows)
    ds.Append({TValue(name), TValue(TDateTime::FromParts(2024, 5, int(size % 27) + 1)), TValue(attr),
               attr & 0x10 ? TValue() : TValue(size)});
  return ds;
}

TEST(FileListModel, UpAndFoldersStayOnTopInEveryColumnAndDirection) {
  EnsureApplication();
  TFileListModel m;
  m.SetListing("/home/ivanov", Listing({{"b.txt", 0x20, 10}, {"Папка", 0x10, 0}, {"a.log", 0x20, 5000},
                                         {"archive", 0x10, 0}, {"c.iso", 0x21, 7}}));
  for (int column = 0; column < TFileListModel::colCount; ++column) {
    for (const auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
      m.sort(column, order);
      EXPECT_EQ(m.Item(0).Caption, "..");
      EXPECT_EQ(m.Item(1).Kind, remote::TFileItemKind::Folder);
      EXPECT_EQ(m.Item(2).Kind, remote::TFileItemKind::Folder);
      for (int r = 3; r < m.ItemCount(); ++r) EXPECT_EQ(m.Item(r).Kind, remote::TFileItemKind::File);
    }
  }
  m.sort(TFileListModel::colSize, Qt::DescendingOrder);
  EXPECT_EQ(m.Item(3).Caption, "a.log");
  m.sort(TFileListModel::colName, Qt::AscendingOrder);
  EXPECT_EQ(m.Item(1).Caption, "archive");
  EXPECT_EQ(m.Item(3).Caption, "a.log");
  EXPECT_EQ(m.data(m.index(3, TFileListModel::colType), Qt::DisplayRole).toString(), ".LOG File");
  EXPECT_EQ(m.data(m.index(5, TFileListModel::colAttr), Qt::DisplayRole).toString(), "AR");
  EXPECT_EQ(m.Item(1).Path, "/home/ivanov/archive");
  EXPECT_EQ(m.FolderSize(), 5017);

  EXPECT_EQ(remote::ParentFolder("/home/ivanov"), "/home");
  EXPECT_EQ(remote::ParentFolder("/home"), "/");
  EXPECT_EQ(remote::ParentFolder("/"), "");  // up from the root: the roots list
}

TEST(FileListModel, SizeTexts) {
  EnsureApplication();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const std::pair<qint64, const char*> cases[] = {
      {0, "0 B"}, {102399, "102,399 B"}, {102400, "100 KB"}, {104857599, "102,400 KB"},
      {104857600, "100 MB"}, {107374182400LL, "100 GB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(remote::SizeText(n), QString(text)) << n;
  QLocale::setDefault(QLocale::system());
}

TEST(FileWindows, TransferWindowsOnBothSidesAndTheAdministratorsBrowser) {
  EnsureApplication();
  TFileTemp temp;
  WriteFile(temp / "user-files/журнал.log", Pattern(300000));
  fs::create_directories(temp / "user-files/Папка");
  TFilePair pair(temp);
  pair.boss.Link->SetModule(nullptr);
  pair.user.Link->SetModule(nullptr);
  remote::TFileWindows boss_windows(pair.boss.Files, UiExecutor(), [] { return true; });
  remote::TFileWindows user_windows(pair.user.Files, UiExecutor(), [] { return false; });

  boss_windows.OpenFileManager("ivanov");
  ASSERT_TRUE(Settle(pair, [&] {
    return boss_windows.Window("ivanov") && boss_windows.Window("ivanov")->Browser() && user_windows.Window("boss");
  }));
  remote::TrdFileTransfer* boss_window = boss_windows.Window("ivanov");
  remote::TrdFileTransfer* user_window = user_windows.Window("boss");
  EXPECT_EQ(boss_window->windowTitle(), "Ассистент файлов (ivanov)");
  EXPECT_EQ(user_window->windowTitle(), "Ассистент файлов (boss)");
  // Only an administrator's window opens the browser.
  EXPECT_TRUE(boss_window->findChild<QPushButton*>("btnExplore")->isEnabled());
  EXPECT_FALSE(user_window->findChild<QPushButton*>("btnExplore")->isEnabled());

  remote::TrdFileBrowser* browser = boss_window->Browser();
  ASSERT_TRUE(Settle(pair, [&] { return browser->Explorer()->Model()->ItemCount() > 0; }));
  EXPECT_TRUE(browser->Explorer()->Directory().isEmpty()) << "the roots come first";
  EXPECT_EQ(browser->Explorer()->Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Capacity");

  const QString folder = QString::fromStdString((temp / "user-files").string());
  emit browser->Explorer()->directoryChange(folder);
  ASSERT_TRUE(Settle(pair, [&] { return browser->Explorer()->Directory() == folder; }));
  EXPECT_EQ(browser->Explorer()->Model()->ItemCount(), 3);  // "..", the folder, the file
  EXPECT_EQ(browser->findChild<QLineEdit*>()->text(), folder);
  Shot(browser, "files-browser");

  // Downloading the file: the administrator's window shows it received into the inbox.
  pair.boss.Files->Fetch("ivanov", (temp / "user-files/журнал.log").string(), "");
  ASSERT_TRUE(Settle(pair, [&] { return fs::exists(pair.boss.Inbox / "журнал.log"); }));
  ASSERT_TRUE(Settle(pair, [&] {
    return boss_window->findChildren<QLabel*>().size() > 0 &&
           boss_window->findChild<QTabWidget*>()->currentIndex() == 1;
  }));
  bool finished = false;
  for (QLabel* l : boss_window->findChildren<QLabel*>()) finished = finished || l->text().startsWith("Завершено. Выполнено за ");
  EXPECT_TRUE(finished);
  EXPECT_EQ(ReadFile(pair.boss.Inbox / "журнал.log"), ReadFile(temp / "user-files/журнал.log"));
  Shot(boss_window, "files-transfer");
  Shot(user_window, "files-transfer-user");

  // A refusal shows in the browser.
  pair.user.Files->SetPermission(remote::TFilePermission::Browse, false, false);
  pair.user.Files->SetAccessControl(true);
  emit browser->Explorer()->directoryChange("/");
  ASSERT_TRUE(Settle(pair, [&] { return browser->findChild<QLabel*>("lStatus")->text().startsWith("list"); }));

  // The connection ends: both windows show it.
  pair.boss.Files->Close("ivanov");
  EXPECT_TRUE(Settle(pair, [&] { return user_window->findChild<QLabel*>("cTitleBar")->text() == "(Закрыто)"; }));
  EXPECT_EQ(boss_window->Browser(), nullptr) << "the browser closes with the connection";
}

}  // namespace
}  // namespace talvenor::test
