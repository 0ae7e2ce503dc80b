// The hook against a real X server (Xvfb), clicked through XTest as by a real mouse.

#include "clickhook/clickhook.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/clickhook/x_test_client.h"
#include "tests/fixtures/xvfb_display.h"

namespace talvenor::clickhook {
namespace {

using test::TEvent;
using test::TXTestClient;

constexpr uint8_t kLeft = 1, kMiddle = 2, kRight = 3, kWheelUp = 4, kWheelDown = 5;

// What reached the test's windows up to the hook's next notice to one window.
struct TUntilNotice {
  TEvent Notice;
  std::vector<xcb_button_press_event_t> Presses;
  std::vector<xcb_client_message_event_t> Messages;  // other notices and requests included

  const uint32_t* Data() const {
    return reinterpret_cast<const xcb_client_message_event_t*>(Notice.get())->data.data32;
  }
};

class ClickhookTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display_.Name().empty()) << display_.Error();
    ::setenv("DISPLAY", display_.Name().c_str(), 1);
    x_ = std::make_unique<TXTestClient>(display_.Name());
    ASSERT_TRUE(x_->Ok());
  }
  void TearDown() override { UnHook(); }

  xcb_window_t MakeMain(xcb_window_t parent = XCB_WINDOW_NONE) {
    return x_->MakeWindow(parent ? parent : x_->Root(), 0, 0, 150, 150, "talvenor-host", kMainClass,
                          77);
  }

  TUntilNotice NextNoticeTo(xcb_window_t main) {
    TUntilNotice r;
    r.Notice = x_->WaitFor(
        [&](const xcb_generic_event_t* e) {
          return x_->IsNotice(e) &&
                 reinterpret_cast<const xcb_client_message_event_t*>(e)->window == main;
        },
        [&](const xcb_generic_event_t* e) {
          if (test::EventType(e) == XCB_BUTTON_PRESS) {
            r.Presses.push_back(*reinterpret_cast<const xcb_button_press_event_t*>(e));
          } else if (test::EventType(e) == XCB_CLIENT_MESSAGE) {
            r.Messages.push_back(*reinterpret_cast<const xcb_client_message_event_t*>(e));
          }
        });
    return r;
  }

  static constexpr char kMainClass[] = "TfrmSCMain";
  test::TXvfbDisplay display_;
  std::unique_ptr<TXTestClient> x_;
};

xcb_window_t TopChild(TXTestClient& x, xcb_window_t parent) {
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> r(
      xcb_query_tree_reply(x.Connection(), xcb_query_tree(x.Connection(), parent), nullptr),
      &std::free);
  if (!r || xcb_query_tree_children_length(r.get()) == 0) return XCB_WINDOW_NONE;
  return xcb_query_tree_children(r.get())[xcb_query_tree_children_length(r.get()) - 1];
}

TEST_F(ClickhookTest, MiddleClickTellsTheMainWindowWhatWasInFront) {
  ASSERT_NE(Hook(), nullptr);
  const xcb_window_t main = MakeMain();
  const xcb_window_t editor =
      x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "editor", "Editor", 4242);
  const xcb_window_t bare = x_->MakeWindow(x_->Root(), 350, 0, 100, 100, "bare", "Bare");
  const struct {
    const char* Name;
    xcb_window_t Front;
    uint32_t Pid;
    int16_t X, Y;
  } cases[] = {
      {"another program's window", editor, 4242, 250, 50},
      {"a window without a process id", bare, 0, 400, 50},
      {"the main window itself", main, 77, 50, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    x_->Focus(c.Front);
    x_->Click(kMiddle, c.X, c.Y);
    const TUntilNotice r = NextNoticeTo(main);
    ASSERT_TRUE(r.Notice);
    EXPECT_EQ(r.Data()[kSlotNotice], kMiddleClickNotice);
    EXPECT_EQ(r.Data()[kSlotFrontWindow], c.Front);
    EXPECT_EQ(r.Data()[kSlotFrontPid], c.Pid);
    // The click was not swallowed: the window under the pointer had it, at the same moment.
    ASSERT_EQ(r.Presses.size(), 1u);
    EXPECT_EQ(r.Presses[0].event, c.Front);
    EXPECT_EQ(r.Presses[0].detail, kMiddle);
    EXPECT_EQ(r.Data()[kSlotTime], r.Presses[0].time);
    EXPECT_TRUE(r.Messages.empty());
    // No window manager: the hook raised and focused the main window itself.
    EXPECT_EQ(x_->FocusWindow(), main);
    EXPECT_EQ(TopChild(*x_, x_->Root()), main);
  }
}

TEST_F(ClickhookTest, OnlyTheMiddleButtonCounts) {
  ASSERT_NE(Hook(), nullptr);
  const xcb_window_t main = MakeMain();
  const xcb_window_t first = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "first", "First", 1);
  const xcb_window_t second = x_->MakeWindow(x_->Root(), 350, 0, 100, 100, "second", "Second", 2);
  // Any notice for the other buttons would name `first` and come before the middle one's.
  x_->Focus(first);
  for (const uint8_t button : {kLeft, kRight, kWheelUp, kWheelDown}) x_->Click(button, 400, 50);
  x_->Focus(second);
  x_->Click(kMiddle, 400, 50);
  const TUntilNotice r = NextNoticeTo(main);
  ASSERT_TRUE(r.Notice);
  EXPECT_EQ(r.Data()[kSlotFrontWindow], second);
  ASSERT_EQ(r.Presses.size(), 5u);
  EXPECT_EQ(r.Presses.back().detail, kMiddle);
  EXPECT_EQ(r.Data()[kSlotTime], r.Presses.back().time);
  EXPECT_TRUE(r.Messages.empty());
}

TEST_F(ClickhookTest, TheButtonMappingDecidesWhichButtonIsTheMiddleOne) {
  ASSERT_NE(Hook(), nullptr);
  const xcb_window_t main = MakeMain();
  const xcb_window_t first = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "first", "First", 1);
  const xcb_window_t second = x_->MakeWindow(x_->Root(), 350, 0, 100, 100, "second", "Second", 2);
  // Swap the device's buttons 2 and 3 after the hook started: it must notice the change.
  std::unique_ptr<xcb_get_pointer_mapping_reply_t, decltype(&std::free)> old(
      xcb_get_pointer_mapping_reply(x_->Connection(), xcb_get_pointer_mapping(x_->Connection()),
                                    nullptr),
      &std::free);
  ASSERT_TRUE(old);
  std::vector<uint8_t> map(
      xcb_get_pointer_mapping_map(old.get()),
      xcb_get_pointer_mapping_map(old.get()) + xcb_get_pointer_mapping_map_length(old.get()));
  ASSERT_GE(map.size(), 3u);
  std::swap(map[1], map[2]);
  std::free(xcb_set_pointer_mapping_reply(
      x_->Connection(), xcb_set_pointer_mapping(x_->Connection(), map.size(), map.data()),
      nullptr));

  x_->Focus(first);
  x_->Click(2, 400, 50);  // now the right button
  x_->Focus(second);
  x_->Click(3, 400, 50);  // now the middle one
  const TUntilNotice r = NextNoticeTo(main);
  ASSERT_TRUE(r.Notice);
  EXPECT_EQ(r.Data()[kSlotFrontWindow], second);
  ASSERT_EQ(r.Presses.size(), 2u);
  EXPECT_EQ(r.Presses.back().detail, kMiddle);
  EXPECT_EQ(r.Data()[kSlotTime], r.Presses.back().time);
}

TEST_F(ClickhookTest, TheMainWindowIsKnownByItsClassAlone) {
  ASSERT_NE(Hook(), nullptr);
  // Near misses on top of the stack, and one with the right title but no class.
  const xcb_window_t misses[] = {
      x_->MakeWindow(x_->Root(), 200, 200, 50, 50, "tfrmscmain", "Tfrmscmain"),
      x_->MakeWindow(x_->Root(), 250, 200, 50, 50, "TfrmSCMain2", "TfrmSCMainX"),
      x_->MakeWindow(x_->Root(), 300, 200, 50, 50, "TfrmSCMai", "frmSCMain"),
      x_->MakeWindow(x_->Root(), 350, 200, 50, 50),
  };
  const struct {
    const char* Name;
    const char* Instance;
    const char* Class;
  } cases[] = {
      {"class part", "talvenor-host", "TfrmSCMain"},
      {"instance part", "TfrmSCMain", "Talvenor-host"},
  };
  const xcb_window_t front = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "front", "Front", 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const xcb_window_t main = x_->MakeWindow(x_->Root(), 0, 0, 150, 150, c.Instance, c.Class);
    for (const xcb_window_t miss : misses) {
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(x_->Connection(), miss, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    x_->Focus(front);
    x_->Click(kMiddle, 250, 50);
    const TUntilNotice r = NextNoticeTo(main);
    ASSERT_TRUE(r.Notice);
    EXPECT_EQ(r.Data()[kSlotFrontWindow], front);
    EXPECT_TRUE(r.Messages.empty());
    x_->Destroy(main);
  }
}

TEST_F(ClickhookTest, WithoutAMainWindowNothingIsSentAndTheHookGoesOn) {
  ASSERT_NE(Hook(), nullptr);
  const xcb_window_t near = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "TfrmSCMai", "Other", 3);
  const xcb_window_t front = x_->MakeWindow(x_->Root(), 350, 0, 100, 100, "front", "Front", 4);
  x_->Focus(near);
  x_->Click(kMiddle, 250, 50);  // under the pointer, and in front: the wrong targets at hand

  const xcb_window_t main = MakeMain();
  x_->Focus(front);
  x_->Click(kMiddle, 400, 50);
  const TUntilNotice r = NextNoticeTo(main);
  ASSERT_TRUE(r.Notice);
  // Nothing went to any other window. (Had the hook looked late at the first press, it
  // could have found the main window already: a notice to it is not wrong.)
  for (const auto& m : r.Messages) EXPECT_EQ(m.window, main);
}

// The test plays the window manager: it owns the root's substructure, frames the main window
// and names the active window, as EWMH managers do.
TEST_F(ClickhookTest, UnderAWindowManagerItsViewAndItsActivationAreUsed) {
  ASSERT_NE(Hook(), nullptr);
  const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
  xcb_change_window_attributes(x_->Connection(), x_->Root(), XCB_CW_EVENT_MASK, &redirect);
  const xcb_atom_t check = x_->Atom("_NET_SUPPORTING_WM_CHECK");
  const xcb_atom_t active = x_->Atom("_NET_ACTIVE_WINDOW");
  const xcb_atom_t clients = x_->Atom("_NET_CLIENT_LIST");
  const xcb_atom_t state = x_->Atom("WM_STATE");
  const xcb_window_t manager = x_->MakeWindow(x_->Root(), 600, 400, 1, 1);
  const xcb_window_t shown = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "shown", "Shown", 4242);
  const xcb_window_t focused = x_->MakeWindow(x_->Root(), 350, 0, 100, 100, "focused", "F", 5151);

  const struct {
    const char* Name;
    bool ManagerAlive;
    int Frames;  // around the main window
    bool Listed;
  } cases[] = {
      {"client in its frame", true, 1, false},
      {"client deep in frames, on the manager's list", true, 3, true},
      {"a manager that has gone", false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    x_->SetWords(x_->Root(), check, XCB_ATOM_WINDOW, {manager});
    x_->SetWords(manager, check, XCB_ATOM_WINDOW,
                 c.ManagerAlive ? std::vector<uint32_t>{manager} : std::vector<uint32_t>{});
    x_->SetWords(x_->Root(), active, XCB_ATOM_WINDOW, {shown});
    xcb_window_t parent = x_->Root();
    const xcb_window_t frame = x_->MakeWindow(parent, 0, 0, 150, 150);
    parent = frame;
    for (int i = 1; i < c.Frames; ++i) parent = x_->MakeWindow(parent, 0, 0, 150, 150);
    const xcb_window_t main = MakeMain(parent);
    x_->SetWords(main, state, state, {1, 0});
    x_->SetWords(x_->Root(), clients, XCB_ATOM_WINDOW,
                 c.Listed ? std::vector<uint32_t>{shown, main, focused}
                          : std::vector<uint32_t>{shown, focused});
    x_->Focus(focused);

    x_->Click(kMiddle, 250, 50);
    const TUntilNotice r = NextNoticeTo(main);
    ASSERT_TRUE(r.Notice);
    std::vector<xcb_client_message_event_t> activations;
    for (const auto& m : r.Messages) {
      if (m.type == active) activations.push_back(m);
    }
    if (c.ManagerAlive) {
      EXPECT_EQ(r.Data()[kSlotFrontWindow], shown);
      EXPECT_EQ(r.Data()[kSlotFrontPid], 4242u);
      ASSERT_EQ(activations.size(), 1u);
      EXPECT_EQ(activations[0].window, main);
      EXPECT_EQ(activations[0].data.data32[0], 2u);  // as a pager asks
      EXPECT_EQ(activations[0].data.data32[1], r.Data()[kSlotTime]);
      EXPECT_EQ(x_->FocusWindow(), focused);  // the manager's to change
    } else {
      EXPECT_EQ(r.Data()[kSlotFrontWindow], focused);
      EXPECT_EQ(r.Data()[kSlotFrontPid], 5151u);
      EXPECT_TRUE(activations.empty());
      EXPECT_EQ(x_->FocusWindow(), main);
    }
    x_->Destroy(frame);
  }
}

TEST_F(ClickhookTest, ASecondHookKeepsTheFirstAndUnhookingTwiceIsHarmless) {
  EXPECT_EQ(UnHook(), 0);
  const xcb_window_t main = MakeMain();
  const xcb_window_t front = x_->MakeWindow(x_->Root(), 200, 0, 100, 100, "front", "Front", 6);
  x_->Focus(front);

  void* first = Hook();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Hook(), nullptr);
  x_->Click(kMiddle, 250, 50);
  ASSERT_TRUE(NextNoticeTo(main).Notice) << "the first hook stopped";

  EXPECT_EQ(UnHook(), 0);
  EXPECT_EQ(UnHook(), 0);
  ASSERT_NE(Hook(), nullptr) << "hooking again after UnHook";
  x_->Focus(front);
  x_->Click(kMiddle, 250, 50);
  const TUntilNotice r = NextNoticeTo(main);
  ASSERT_TRUE(r.Notice);
  EXPECT_EQ(r.Data()[kSlotFrontWindow], front);
}

TEST(ClickhookWithoutDisplay, HookGivesNone) {
  const char* saved = std::getenv("DISPLAY");
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  EXPECT_EQ(Hook(), nullptr);
  EXPECT_EQ(UnHook(), 0);
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace talvenor::clickhook
