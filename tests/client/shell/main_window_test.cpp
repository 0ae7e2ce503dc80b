// The main window without a server: the pages each role set gets from the registry, the
// tray menu, and the rules for hiding into the tray and for closing.

#include "client/shell/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>

#include "client/shell/page_registry.h"
#include "tests/client/shell/shell_fixture.h"

namespace talvenor::client {
namespace {

using test::AnswerBox;
using test::WaitUntil;

// A page that offers a tray submenu and records what the shell asks of it.
class TPageWithMenu : public QLabel, public IShellPage {
 public:
  explicit TPageWithMenu(QWidget* parent)
      : QLabel(parent), menu_(QStringLiteral("Информационные базы"), this) {}
  void AttachShell(IShellHost& host) override { Host = &host; }
  void ClearSearch() override { ++Cleared; }
  QMenu* TrayMenu() override { return &menu_; }
  IShellHost* Host = nullptr;
  int Cleared = 0;

 private:
  QMenu menu_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }
  void SetUp() override {
    hub_ = std::make_unique<TDM>(test::HubOptions(dir_.Path()), nullptr, nullptr);
    pages_.Register(rChat, [this](TDM& hub, QWidget* parent) {
      made_for_ = &hub;
      return new QLabel(QStringLiteral("chat"), parent);
    });
    pages_.Register(r1C, [](TDM&, QWidget* parent) { return new TPageWithMenu(parent); });
    pages_.Register(rAdminBases, [](TDM&, QWidget* parent) {
      return new QLabel(QStringLiteral("IBs"), parent);
    });
  }
  std::unique_ptr<TfrmSCMain> Window(TRoles roles) {
    return std::make_unique<TfrmSCMain>(*hub_, pages_, roles, state_);
  }

  test::TTempFolder dir_;
  std::unique_ptr<TDM> hub_;
  TPageRegistry pages_;
  TShellState state_;
  TDM* made_for_ = nullptr;
};

QStringList Tabs(const TfrmSCMain& w) {
  QStringList out;
  for (int i = 0; i < w.Pages()->count(); ++i) out << w.Pages()->tabText(i);
  return out;
}

TEST_F(MainWindowTest, OnePagePerRoleInTheOrderOfTheRoles) {
  struct {
    const char* Name;
    TRoles Roles;
    QStringList Tabs;
  } cases[] = {
      {"no roles", {}, {}},
      {"1C only", {r1C}, {"1С:Предприятие"}},
      // User administration has no page in this program yet: no tab, no placeholder.
      {"user administration only", {rAdminUsers}, {}},
      {"IB administration and 1C, named in another order",
       {rAdminBases, r1C},
       {"1С:Предприятие", "Информационные базы"}},
      {"every role",
       {r1C, rChat, rAdminUsers, rAdminBases},
       {"1С:Предприятие", "Чат с пользователями", "Информационные базы"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    made_for_ = nullptr;
    auto w = Window(c.Roles);
    EXPECT_EQ(Tabs(*w), c.Tabs);
    EXPECT_EQ(w->Page(rChat) != nullptr, c.Roles.Has(rChat));
    EXPECT_EQ(w->Page(rAdminUsers), nullptr);
    EXPECT_EQ(made_for_, c.Roles.Has(rChat) ? hub_.get() : nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Talvenor Host 1.0.0.1"));
  }
}

TEST_F(MainWindowTest, TrayMenuTakesThePageSubmenuOnceOnTop) {
  auto w = Window({r1C, rChat});
  auto* page = dynamic_cast<TPageWithMenu*>(w->Page(r1C));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Host, w.get());
  QStringList items;
  for (QAction* a : w->TrayMenu()->actions())
    items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, (QStringList{"Информационные базы", "Сменить пользователя", "Настройки",
                                "Справка", "-", "Выход"}));
  QMenu* help = w->TrayMenu()->actions()[3]->menu();
  ASSERT_NE(help, nullptr);
  QStringList help_items;
  for (QAction* a : help->actions()) help_items << a->text();
  EXPECT_EQ(help_items,
            (QStringList{"Справка по работе с программой", "Сообщить об ошибке", "О программе"}));
  EXPECT_EQ(w->actHelp->shortcut(), QKeySequence(Qt::Key_F1));
}

TEST_F(MainWindowTest, ClosingHidesIntoTheTrayUnlessTheClosingFlagIsSet) {
  state_.HasTray = true;
  auto w = Window({r1C});
  QSignalSpy closed(w.get(), &TfrmSCMain::closed);

  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  EXPECT_FALSE(w->close());
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(closed.count(), 0);

  w->TrayShow();
  EXPECT_TRUE(w->isVisible());
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible()) << "Esc hides into the tray";

  // Not signed in, so nothing waits for the server: with the flag the close goes through.
  state_.Closing = true;
  EXPECT_TRUE(w->close());
  EXPECT_EQ(closed.count(), 1);

  // With MinimizeAfterClose off the window closes without the flag too.
  state_.Closing = false;
  hub_->Settings().MinimizeAfterClose = false;
  auto w2 = Window({r1C});
  QSignalSpy closed2(w2.get(), &TfrmSCMain::closed);
  w2->show();
  EXPECT_TRUE(w2->close());
  EXPECT_EQ(closed2.count(), 1);
}

TEST_F(MainWindowTest, WithoutATrayClosingAsksWhetherToQuit) {
  state_.HasTray = false;
  auto w = Window({r1C});
  QSignalSpy closed(w.get(), &TfrmSCMain::closed);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));

  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible()) << "with no tray the window only minimises";
  w->showNormal();

  w->close();
  EXPECT_EQ(AnswerBox(false).Text, QStringLiteral("Завершить работу Talvenor Host?"));
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(closed.count(), 0);

  w->close();
  EXPECT_EQ(AnswerBox(true).Text, QStringLiteral("Завершить работу Talvenor Host?"));
  EXPECT_TRUE(WaitUntil([&] { return closed.count() == 1; }));
  EXPECT_TRUE(state_.Closing);
}

}  // namespace
}  // namespace talvenor::client
