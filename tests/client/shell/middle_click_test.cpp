// The middle click under a private Xvfb with the real hook library: the main window carries
// the class the hook looks for, and a middle click on another program's window pops the
// IB menu at the pointer while the click still reaches that window.

#include <xcb/xcb.h>

#include <QDialog>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>
#include <type_traits>

#include "clickhook/loader/clickhook_library.h"
#include "client/launcher/page/fr_1c.h"
#include "client/shell/click_notice_filter.h"
#include "client/shell/main_window.h"
#include "client/shell/page_registry.h"
#include "tests/clickhook/x_test_client.h"
#include "tests/client/shell/shell_fixture.h"
#include "tests/fixtures/own_bases_list.h"
#include "tests/fixtures/xvfb_display.h"

namespace talvenor::client {
namespace {

using test::WaitUntil;

class MiddleClickTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The display exists before the application that talks to it.
    xvfb_ = new talvenor::test::TXvfbDisplay;
    if (xvfb_->Name().empty()) return;
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb_->Name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    test::EnsureApplication();
  }
  void SetUp() override {
    if (xvfb_->Name().empty()) GTEST_SKIP() << xvfb_->Error();
  }
  static talvenor::test::TXvfbDisplay* xvfb_;
};
talvenor::test::TXvfbDisplay* MiddleClickTest::xvfb_ = nullptr;

std::string WindowClass(xcb_connection_t* c, WId w) {
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
      xcb_get_property_reply(c,
                             xcb_get_property(c, 0, static_cast<xcb_window_t>(w), XCB_ATOM_WM_CLASS,
                                              XCB_ATOM_STRING, 0, 64),
                             nullptr),
      &std::free);
  if (!r) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                     static_cast<size_t>(xcb_get_property_value_length(r.get())));
}

TEST_F(MiddleClickTest, AClickElsewherePopsTheMenuAndStillReachesItsWindow) {
  test::TTempFolder dir;
  TDM hub(test::HubOptions(dir.Path()), nullptr, nullptr);
  TDataSet list = talvenor::test::OwnBasesList();
  talvenor::test::AddOwnBase(list, talvenor::test::Cells(1, 1, "Бухгалтерия", "Отдел\\"));
  talvenor::test::AddOwnBase(list, talvenor::test::Cells(2, 2, "Зарплата", ""));
  hub.Tables().Replace(TTableId::Bases1CTable, std::move(list));
  TPageRegistry pages;
  pages.Register(r1C, [](TDM& h, QWidget* parent) {
    auto* page = new Tfr1C(h, parent);
    page->FillBases();
    return page;
  });
  TShellState state;
  TfrmSCMain main(hub, pages, {r1C}, state);
  auto* page = static_cast<Tfr1C*>(main.Page(r1C));
  QSignalSpy filled(page, &Tfr1C::filled);
  // Beside the other program's window: the hook raises the main window, which must not
  // cover the place clicked next.
  main.setGeometry(0, 0, 320, 240);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  ASSERT_TRUE(WaitUntil([&] { return filled.count() == 1; }));

  // Only the main window has the class; the program's other windows keep Qt's.
  talvenor::test::TXTestClient x(xvfb_->Name());
  ASSERT_TRUE(x.Ok());
  QDialog other_window;
  other_window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other_window));
  EXPECT_EQ(WindowClass(x.Connection(), main.winId()), std::string("TfrmSCMain\0TfrmSCMain\0", 22));
  EXPECT_EQ(WindowClass(x.Connection(), other_window.winId()).find("TfrmSCMain"),
            std::string::npos);
  other_window.hide();

  clickhook::TClickhookLibrary hook([](std::string_view line) { ADD_FAILURE() << line; },
                                    CLICKHOOK_FOLDER);
  ASSERT_TRUE(hook.Hooked());
  int notices = 0;
  TClickNoticeFilter filter([&](const clickhook::TClickNotice& n) {
    ++notices;
    main.OnClickNotice(n.FrontWindow, n.Time);
  });

  // Another program's window, clicked in its middle.
  const xcb_window_t editor = x.MakeWindow(x.Root(), 400, 300, 200, 150, "editor", "Editor", 4242);
  auto press_on_editor = [&](const xcb_generic_event_t* e) {
    const auto* p = reinterpret_cast<const xcb_button_press_event_t*>(e);
    return talvenor::test::EventType(e) == XCB_BUTTON_PRESS && p->event == editor && p->detail == 2;
  };
  x.Click(2, 500, 375);
  EXPECT_NE(x.WaitFor(press_on_editor), nullptr) << "the click reached the window under it";
  ASSERT_TRUE(WaitUntil([&] { return page->Menu1C->isVisible(); }));
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(page->Menu1C->pos(), QPoint(500, 375)) << "the menu opens at the pointer";
  QStringList items;
  for (QAction* a : page->Menu1C->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Отдел", "Зарплата"}));
  // The menu lets go of the pointer; the X server has it before the next click.
  page->Menu1C->hide();
  QCoreApplication::processEvents();
  xcb_connection_t* qt =
      qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
  std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));

  // With the setting off the click passes, and no menu comes.
  hub.Settings().ShowBasesMiddleMouseClick = false;
  x.Click(2, 450, 330);
  EXPECT_NE(x.WaitFor(press_on_editor), nullptr);
  ASSERT_TRUE(WaitUntil([&] { return notices == 2; }));
  EXPECT_FALSE(page->Menu1C->isVisible());
}

// A middle click on the empty desktop opens the window manager's menu too, which holds the
// pointer and the keyboard while it is up: the IB menu shown at the same moment gets no
// grab. Once the manager lets go, Esc still closes the IB menu, although the keyboard's
// focus is on another program's window.
TEST_F(MiddleClickTest, TheMenuClosesOnEscapeOnceAnotherClientsGrabEnds) {
  test::TTempFolder dir;
  TDM hub(test::HubOptions(dir.Path()), nullptr, nullptr);
  TDataSet list = talvenor::test::OwnBasesList();
  talvenor::test::AddOwnBase(list, talvenor::test::Cells(1, 1, "Бухгалтерия", ""));
  hub.Tables().Replace(TTableId::Bases1CTable, std::move(list));
  Tfr1C page(hub);
  QSignalSpy filled(&page, &Tfr1C::filled);
  page.FillBases();
  ASSERT_TRUE(WaitUntil([&] { return filled.count() == 1; }));

  talvenor::test::TXTestClient manager(xvfb_->Name());
  ASSERT_TRUE(manager.Ok());
  const xcb_window_t desktop =
      manager.MakeWindow(manager.Root(), 0, 0, 600, 400, "desktop", "Desktop");
  manager.Focus(desktop);
  xcb_connection_t* c = manager.Connection();
  auto grabbed = [&](auto cookie, auto reply_of) {
    std::unique_ptr<std::remove_pointer_t<decltype(reply_of(c, cookie, nullptr))>,
                    decltype(&std::free)>
        r(reply_of(c, cookie, nullptr), &std::free);
    return r && r->status == XCB_GRAB_STATUS_SUCCESS;
  };
  ASSERT_TRUE(grabbed(
      xcb_grab_pointer(c, 0, desktop, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                       XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
      &xcb_grab_pointer_reply));
  ASSERT_TRUE(grabbed(
      xcb_grab_keyboard(c, 0, desktop, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      &xcb_grab_keyboard_reply));

  page.Show1CMenu(QPoint(200, 150));
  ASSERT_TRUE(WaitUntil([&] { return page.Menu1C->isVisible(); }));
  QTest::qWait(300);  // the menu is up while the other grab holds

  // The manager's menu closes.
  xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
  xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
  manager.Sync();
  QTest::qWait(500);

  constexpr uint8_t kEscape = 9;  // the keycode of Escape in Xvfb's keymap
  xcb_test_fake_input(c, XCB_KEY_PRESS, kEscape, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_test_fake_input(c, XCB_KEY_RELEASE, kEscape, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  manager.Sync();
  EXPECT_TRUE(WaitUntil([&] { return !page.Menu1C->isVisible(); })) << "Esc closed the menu";
}

}  // namespace
}  // namespace talvenor::client
