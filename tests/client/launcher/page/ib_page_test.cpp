// The IB page with offscreen Qt, no server: the tree of the user's list, the search, the
// launch buttons, launching (a fake 1C records what it was started with) and a pushed reload.

#include "client/launcher/page/fr_1c.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

#include <fstream>

#include "client/launcher/page/own_base_model.h"
#include "tests/client/launcher/launcher_fixture.h"
#include "tests/client/shell/shell_fixture.h"
#include "tests/fixtures/own_bases_list.h"

namespace talvenor::client {
namespace {

namespace fs = std::filesystem;
using talvenor::test::AddOwnBase;
using talvenor::test::Cells;
using talvenor::test::TOwnBaseCells;
using test::WaitUntil;

class TTestHost : public IShellHost {
 public:
  void TrayHide() override { ++Hidden; }
  int Hidden = 0;
};

class IbPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  void SetUp() override {
    hub_ = std::make_unique<TDM>(test::HubOptions(dir_.Path()), nullptr, nullptr);
    args_ = machine_ / "args";
    machine_.Program("opt/1cv8/x86_64/8.3.22.1709/1cv8",
                     "printf '%s\\n' \"$@\" > '" + args_.string() + ".tmp' && mv '" +
                         args_.string() + ".tmp' '" + args_.string() + "'\n");
    document_ = machine_.File("docs/Регламент.docx", "text");
    SetList(List());
  }
  void TearDown() override {
    page_.reset();
    hub_->RunCommandList().Sweep();
  }

  // Four folders deep at most, IBs of several kinds, one locked.
  TDataSet List() {
    TDataSet list = talvenor::test::OwnBasesList();
    TOwnBaseCells buh = Cells(1, 11, "Бухгалтерия предприятия", "Бухгалтерия\\");
    buh.FileDb = "/srv/1c/buh";
    buh.Login = "Иванова";
    AddOwnBase(list, buh);
    AddOwnBase(list, Cells(2, 12, "Бухгалтерия 2012", "Бухгалтерия\\Архив\\", 4));
    TOwnBaseCells t77 = Cells(3, 13, "Торговля 7.7", "Торговля\\Архив\\", 2);
    t77.Locked = true;
    t77.LockedText = "База закрыта на обновление";
    AddOwnBase(list, t77);
    TOwnBaseCells doc = Cells(4, 14, "Регламент", "Документы\\", 1);
    doc.CommandLine = document_.string();
    AddOwnBase(list, doc);
    AddOwnBase(list, Cells(5, 15, "Зарплата", ""));
    return list;
  }
  void SetList(TDataSet list) { hub_->Tables().Replace(TTableId::Bases1CTable, std::move(list)); }

  Tfr1C& Page() {
    TLaunchEnvironment env;
    env.Machine = [this] { return machine_.Machine(false); };
    env.Open = [this](const std::string& doc) {
      opened_.push_back(doc);
      return true;
    };
    page_ = std::make_unique<Tfr1C>(*hub_, env);
    page_->AttachShell(host_);
    page_->resize(600, 400);
    page_->show();
    Fill();
    return *page_;
  }
  void Fill() {
    QSignalSpy filled(page_.get(), &Tfr1C::filled);
    page_->FillBases();
    ASSERT_TRUE(WaitUntil([&] { return filled.count() == 1; }));
  }

  // The rows the tree shows, depth first: "  " per level, "[folder]" with "+" when expanded.
  QStringList Shown(const QModelIndex& parent = {}, int depth = 0) const {
    QStringList out;
    const QAbstractItemModel* m = page_->Base1C->model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
      const QModelIndex i = m->index(r, 0, parent);
      const bool folder = i.data(TOwnBaseModel::FolderRole).toBool();
      QString line =
          QString(depth * 2, ' ') + (folder ? "[" : "") + i.data().toString() + (folder ? "]" : "");
      if (folder && page_->Base1C->isExpanded(i)) line += "+";
      out << line;
      out << Shown(i, depth + 1);
    }
    return out;
  }
  QModelIndex Find(const QString& caption, const QModelIndex& parent = {}) const {
    const QAbstractItemModel* m = page_->Base1C->model();
    for (int r = 0; r < m->rowCount(parent); ++r) {
      const QModelIndex i = m->index(r, 0, parent);
      if (i.data().toString() == caption) return i;
      if (QModelIndex found = Find(caption, i); found.isValid()) return found;
    }
    return {};
  }
  void Select(const QString& caption) {
    const QModelIndex i = Find(caption);
    ASSERT_TRUE(i.isValid()) << caption.toStdString();
    page_->Base1C->scrollTo(i);
    page_->Base1C->setCurrentIndex(i);
  }
  // Waits until the launch asked for has finished.
  void Launch(const std::function<void()>& how) {
    QSignalSpy launched(page_.get(), &Tfr1C::launched);
    how();
    ASSERT_TRUE(WaitUntil([&] { return launched.count() == 1; }));
  }
  QStringList Args() {
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(args_); })) << "the fake 1C did not run";
    std::ifstream in(args_);
    QStringList out;
    for (std::string line; std::getline(in, line);) out << QString::fromStdString(line);
    fs::remove(args_);
    return out;
  }
  QStringList Buttons() const {
    QStringList out;
    for (auto* b : page_->Btns->currentWidget()->findChildren<QAbstractButton*>()) out << b->text();
    return out;
  }

  test::TTempFolder dir_;
  launcher::test::TTempTree machine_;
  fs::path args_, document_;
  std::unique_ptr<TDM> hub_;
  std::unique_ptr<Tfr1C> page_;
  TTestHost host_;
  std::vector<std::string> opened_;
};

TEST_F(IbPageTest, TreeButtonsAndSearch) {
  Tfr1C& page = Page();
  EXPECT_EQ(Shown(), (QStringList{"[Информационные базы]+", "  [Бухгалтерия]", "    [Архив]",
                                  "      Бухгалтерия 2012", "    Бухгалтерия предприятия",
                                  "  [Документы]", "    Регламент", "  [Торговля]", "    [Архив]",
                                  "      Торговля 7.7", "  Зарплата"}));

  // The buttons follow the kind of the selected node; without the right there is no
  // Configurator and no Debugger.
  struct {
    const char* Caption;
    int Page;
    QStringList Buttons;
  } cases[] = {
      {"Торговля 7.7", 2, {"1С:Предприятие", "Монитор", "Монопольно"}},
      {"Регламент", 1, {"Открыть"}},
      {"Бухгалтерия 2012", 3, {"1C:Предприятие"}},
      {"Зарплата", 4, {"1C:Предприятие"}},
      {"Документы", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption);
    Select(c.Caption);
    EXPECT_EQ(page.Btns->currentIndex(), c.Page);
    EXPECT_EQ(Buttons(), c.Buttons);
    EXPECT_EQ(page.GetSelectedNode()->Caption, QString(c.Caption).toStdString());
  }

  page.btnCollapse->click();
  test::TypeText(page.edtSearch, QStringLiteral("БУХ"));
  EXPECT_TRUE(page.actClearSearch->isVisible());
  EXPECT_EQ(Shown(), (QStringList{"[Информационные базы]+", "  [Бухгалтерия]+", "    [Архив]+",
                                  "      Бухгалтерия 2012", "    Бухгалтерия предприятия"}));
  page.SetFilter(QStringLiteral("нет такой"));
  EXPECT_TRUE(Shown().isEmpty());
  page.SetFilter(QStringLiteral("БУХ"));

  // Clearing shows everything again; the folders the search opened stay open.
  page.actClearSearch->trigger();
  EXPECT_FALSE(page.actClearSearch->isVisible());
  EXPECT_EQ(Shown(), (QStringList{"[Информационные базы]+", "  [Бухгалтерия]+", "    [Архив]+",
                                  "      Бухгалтерия 2012", "    Бухгалтерия предприятия",
                                  "  [Документы]", "    Регламент", "  [Торговля]", "    [Архив]",
                                  "      Торговля 7.7", "  Зарплата"}));
  page.btnExpand->click();
  EXPECT_EQ(Shown().filter("+").size(), 6) << "every folder";
  page.btnCollapse->click();
  EXPECT_EQ(Shown().filter("+"), QStringList{"[Информационные базы]+"});
}

TEST_F(IbPageTest, LaunchingFromTheTreeTheKeysAndTheMenu) {
  Tfr1C& page = Page();
  QSignalSpy errors(hub_.get(), &TDM::errorRaised);
  QSignalSpy notices(hub_.get(), &TDM::informationRaised);

  Select("Бухгалтерия предприятия");
  Launch([&] {
    const QRect r = page.Base1C->visualRect(page.Base1C->currentIndex());
    // What a mouse sends: press, release, double click, release.
    QWidget* v = page.Base1C->viewport();
    QTest::mousePress(v, Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(v, Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(v, Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(v, Qt::LeftButton, {}, r.center());
  });
  EXPECT_EQ(Args(), (QStringList{"ENTERPRISE", "/F/srv/1c/buh", "/NИванова"}));
  ASSERT_EQ(hub_->RunCommandList().size(), 1u);
  EXPECT_EQ(hub_->RunCommandList()[0].PKEY, 1);
  EXPECT_TRUE(hub_->RunCommandList()[0].NeedLock);
  EXPECT_EQ(host_.Hidden, 1) << "MinimizeAfterRun hides the main window";

  // Enter starts 1C:Enterprise with any modifier but Alt; Alt+Enter the Configurator alone,
  // which the launcher refuses to a user without the right.
  hub_->Settings().MinimizeAfterRun = false;
  Launch([&] { QTest::keyClick(page.Base1C, Qt::Key_Return, Qt::ControlModifier); });
  EXPECT_EQ(Args(), (QStringList{"ENTERPRISE", "/F/srv/1c/buh", "/NИванова"}));
  Launch([&] { QTest::keyClick(page.Base1C, Qt::Key_Return, Qt::AltModifier); });
  EXPECT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.value(0).value(0).toString(),
            QStringLiteral("Недостаточно прав для запуска в режиме \"Конфигуратор\""));
  EXPECT_FALSE(fs::exists(args_));
  EXPECT_EQ(host_.Hidden, 1);

  // A locked IB says why and starts nothing.
  Select("Торговля 7.7");
  Launch([&] { QTest::keyClick(page.Base1C, Qt::Key_Enter); });
  ASSERT_EQ(notices.count(), 1);
  EXPECT_EQ(notices.value(0).value(0).toString(), QStringLiteral("База закрыта на обновление"));
  EXPECT_EQ(hub_->RunCommandList().size(), 2u);

  // A document goes to the desktop's opener and is not watched. From the middle-click menu
  // this time: the menu is made when it opens.
  emit page.Menu1C->aboutToShow();
  QMenu* documents = nullptr;
  for (QAction* a : page.Menu1C->actions())
    if (a->text() == QStringLiteral("Документы")) documents = a->menu();
  ASSERT_NE(documents, nullptr);
  emit documents->aboutToShow();
  ASSERT_EQ(documents->actions().size(), 1);
  Launch([&] { documents->actions()[0]->trigger(); });
  EXPECT_EQ(opened_, std::vector<std::string>{document_.string()});
  EXPECT_EQ(hub_->RunCommandList().size(), 2u);
  EXPECT_EQ(errors.count(), 1);

  // An assignment gone from the list between the reload and the fill starts nothing.
  SetList(talvenor::test::OwnBasesList());
  QSignalSpy launched(&page, &Tfr1C::launched);
  page.RunCommand(1, launcher::lmEnterprise);
  QTest::qWait(0);
  EXPECT_EQ(launched.count(), 0);
}

TEST_F(IbPageTest, PushedReloadKeepsSelectionExpansionAndSearch) {
  Tfr1C& page = Page();
  page.Base1C->expand(Find("Торговля"));
  Select("Бухгалтерия 2012");  // opens Бухгалтерия and its Архив on the way
  page.Base1C->expand(Find("Бухгалтерия"));
  page.Base1C->expand(Find("Бухгалтерия").model()->index(0, 0, Find("Бухгалтерия")));
  const QStringList expanded = Shown().filter("+");

  // The server pushes the list again: one IB more, one gone, the rest the same.
  TDataSet list = List();
  list.Rows.erase(list.Rows.begin() + 3);  // Регламент
  AddOwnBase(list, Cells(6, 16, "Бухгалтерия филиала", "Бухгалтерия\\Архив\\"));
  SetList(std::move(list));
  QSignalSpy filled(&page, &Tfr1C::filled);
  emit hub_->bases1CChanged();
  ASSERT_TRUE(WaitUntil([&] { return filled.count() == 1; }));

  EXPECT_EQ(Shown().filter("+"), expanded);
  EXPECT_TRUE(Shown().contains("      Бухгалтерия филиала"));
  EXPECT_FALSE(Shown().contains("    Регламент"));
  ASSERT_NE(page.GetSelectedNode(), nullptr);
  EXPECT_EQ(page.GetSelectedNode()->PKEY, 2);
  EXPECT_EQ(page.Btns->currentIndex(), 3);

  // The search stays through a reload, and so do the menus' captions.
  page.edtSearch->setText(QStringLiteral("филиал"));
  SetList(List());
  emit hub_->bases1CChanged();
  ASSERT_TRUE(WaitUntil([&] { return filled.count() == 2; }));
  EXPECT_EQ(page.edtSearch->text(), QStringLiteral("филиал"));
  EXPECT_TRUE(Shown().isEmpty()) << "the new list has no such IB";
  emit page.TrayMenu1C->aboutToShow();
  QStringList tray;
  for (QAction* a : page.TrayMenu1C->actions()) tray << a->text();
  EXPECT_EQ(tray, (QStringList{"Бухгалтерия", "Документы", "Торговля", "Зарплата"}));
  EXPECT_EQ(page.TrayMenu1C->title(), QStringLiteral("Информационные базы"));

  page.ClearSearch();
  EXPECT_TRUE(page.edtSearch->text().isEmpty());
}

}  // namespace
}  // namespace talvenor::client
