// The remote-control window's plain rules: where the window and its viewer go for each view,
// what each key does before the link maps it (the view keys, view only, the grab's way out),
// and the per-user settings in "ConfigHost.ini" with what they send to the host.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/remote/control/desktop_control.h"
#include "client/remote/control_host_keys.h"
#include "client/remote/control_host_layout.h"
#include "client/remote/control_host_settings.h"
#include "client/remote/desktop/vk_codes.h"
#include "common/ini_file.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

// --- layout -------------------------------------------------------------------------------

TEST(ControlHostLayout, WindowedPlacementOnTheLocalScreen) {
  const TLayoutRect screen{0, 0, 1920, 1080};
  struct {
    const char* Name;
    TLayoutSize Remote;
    TLayoutRect Screen;
    TWindowPlacement Expected;
  } cases[] = {
      {"smaller: its own size, centred", {800, 600}, screen, {{560, 240, 800, 600}, false}},
      {"on a second screen", {800, 600}, {1920, 0, 1280, 1024}, {{2160, 212, 800, 600}, false}},
      {"wider only: the screen's width, centred", {2560, 900}, screen, {{0, 90, 1920, 900}, false}},
      {"taller: the screen's height, maximized", {1600, 1200}, screen, {{0, 0, 1600, 1080}, true}},
      {"larger: the whole screen, maximized", {2560, 1440}, screen, {{0, 0, 1920, 1080}, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WindowedPlacement(c.Remote, c.Screen), c.Expected);
  }
}

TEST(ControlHostLayout, EveryToggleFromEveryView) {
  const TLayoutSize local{1920, 1080};
  const TLayoutSize small{800, 600}, large{2560, 1440};
  const TSessionView windowed_scaled{false, true}, windowed_natural{false, false},
      full_scaled{true, true}, full_natural{true, false};
  struct {
    const char* Name;
    TSessionView (*Toggle)(TSessionView, TLayoutSize, TLayoutSize);
    TLayoutSize Remote;
    TSessionView From, To;
  } cases[] = {
      // The full-screen button: a large remote screen stays scaled and switches.
      {"button, large, windowed", &ToggleFullScreen, large, windowed_scaled, full_scaled},
      {"button, large, full", &ToggleFullScreen, large, full_scaled, windowed_scaled},
      {"button, large, natural window", &ToggleFullScreen, large, windowed_natural, full_scaled},
      {"button, large, natural full", &ToggleFullScreen, large, full_natural, windowed_scaled},
      // A small one goes full screen at natural size and back to a scaled window.
      {"button, small, windowed", &ToggleFullScreen, small, windowed_scaled, full_natural},
      {"button, small, full", &ToggleFullScreen, small, full_natural, windowed_scaled},
      {"button, small, full scaled", &ToggleFullScreen, small, full_scaled, windowed_scaled},
      // Win+S: scaled, windowed when it fits or when it was full screen.
      {"Win+S, large, windowed", &ScaledView, large, windowed_natural, full_scaled},
      {"Win+S, large, full", &ScaledView, large, full_natural, windowed_scaled},
      {"Win+S, small, windowed", &ScaledView, small, windowed_natural, windowed_scaled},
      {"Win+S, small, full", &ScaledView, small, full_natural, windowed_scaled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Toggle(c.From, c.Remote, local), c.To);
  }
  // Win+W: between full screen and a window, always at natural size.
  for (const TSessionView from : {windowed_scaled, windowed_natural, full_scaled, full_natural})
    EXPECT_EQ(ToggleNaturalFullScreen(from), (TSessionView{!from.FullScreen, false}));
}

TEST(ControlHostLayout, ViewerInTheClientArea) {
  struct {
    const char* Name;
    TSessionView View;
    TLayoutSize Remote, Client;
    double Ratio;
    TViewerPlacement Expected;
  } cases[] = {
      {"scaled, larger: fills the area", {false, true}, {1920, 1080}, {1280, 720}, 1,
       {{1280, 720}, false}},
      {"scaled, smaller: natural, centred by the box", {false, true}, {800, 600}, {1280, 720}, 1,
       {{800, 600}, false}},
      {"natural, larger: scroll bars", {true, false}, {2560, 1440}, {1920, 1080}, 1,
       {{2560, 1440}, true}},
      {"natural, one direction larger", {false, false}, {1000, 800}, {1200, 700}, 1,
       {{1000, 800}, true}},
      // One remote pixel per device pixel: half as many logical pixels at ratio 2.
      {"natural at ratio 2", {true, false}, {1920, 1080}, {1920, 1080}, 2, {{960, 540}, false}},
      {"natural at ratio 2, larger", {false, false}, {3000, 2000}, {1200, 800}, 2,
       {{1500, 1000}, true}},
      {"natural at ratio 1.5, odd size", {false, false}, {801, 601}, {1000, 1000}, 1.5,
       {{534, 401}, false}},
      {"scaled at ratio 2, fits in device pixels", {false, true}, {1920, 1080}, {1280, 720}, 2,
       {{960, 540}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PlaceViewer(c.View, c.Remote, c.Client, c.Ratio), c.Expected);
  }
}

// --- keys ---------------------------------------------------------------------------------

// A key sequence through TSessionKeys: "+X" down, "-X" up; X a letter or Shift, Ctrl, Alt,
// LWin, RWin, Tab. The verdicts as words: "send", "AT", "full", "scaled", "ungrab", "-".
std::vector<std::string> PressKeys(const std::vector<std::string>& keys, bool control, bool grabbed) {
  auto code = [](const std::string& name) -> uint16_t {
    if (name == "Shift") return vk::kShift;
    if (name == "Ctrl") return vk::kControl;
    if (name == "Alt") return vk::kMenu;
    if (name == "LWin") return vk::kLWin;
    if (name == "RWin") return vk::kRWin;
    if (name == "Tab") return vk::kTab;
    return static_cast<uint16_t>(name[0]);
  };
  TSessionKeys k;
  std::vector<std::string> out;
  bool shift = false;
  for (const std::string& step : keys) {
    const bool down = step[0] == '+';
    const uint16_t key = code(step.substr(1));
    if (key == vk::kShift) shift = down;
    const TKeyVerdict v =
        down ? k.Down(key, shift ? vk::ssShift : 0, control, grabbed) : k.Up(key, control);
    std::string word;
    auto add = [&word](const std::string& w) { word += (word.empty() ? "" : "+") + w; };
    if (v.Send) add("send");
    if (!v.Special.empty()) add(v.Special);
    if (v.Command == TSessionCommand::ToggleNaturalFullScreen) add("full");
    if (v.Command == TSessionCommand::ScaledView) add("scaled");
    if (v.EndGrab) add("ungrab");
    out.push_back(word.empty() ? "-" : word);
  }
  return out;
}

TEST(ControlHostKeys, WhatEachKeyDoes) {
  using V = std::vector<std::string>;
  struct {
    const char* Name;
    V Keys;
    bool Control, Grabbed;
    V Expected;
  } cases[] = {
      {"Win+W toggles and W never reaches the host", {"+LWin", "+W", "-W", "-LWin"}, true, false,
       {"send", "full", "-", "send"}},
      {"Win+S with the right Windows key", {"+RWin", "+S", "-S", "-RWin"}, true, false,
       {"send", "scaled", "-", "send"}},
      {"W alone is typed", {"+W", "-W"}, true, false, {"send", "send"}},
      {"Win+R goes to the host", {"+LWin", "+R", "-R", "-LWin"}, true, false,
       {"send", "send", "send", "send"}},
      {"view only sends nothing", {"+Shift", "+A", "-A", "-Shift"}, false, true,
       {"-", "-", "-", "-"}},
      {"view only still switches the view", {"+LWin", "+W", "-W", "-LWin"}, false, false,
       {"-", "full", "-", "-"}},
      {"Ctrl+Alt alone ends the grab, the key-ups still go",
       {"+Ctrl", "+Alt", "-Alt", "-Ctrl"}, true, true, {"send", "send", "send+ungrab", "send"}},
      {"released the other way round", {"+Alt", "+Ctrl", "-Ctrl", "-Alt"}, true, true,
       {"send", "send", "send+ungrab", "send"}},
      {"Ctrl+Alt+T is a shortcut for the host", {"+Ctrl", "+Alt", "+T", "-T", "-Alt", "-Ctrl"},
       true, true, {"send", "send", "send", "send", "send", "send"}},
      {"Ctrl alone, then Alt alone", {"+Ctrl", "-Ctrl", "+Alt", "-Alt"}, true, true,
       {"send", "send", "send", "send"}},
      {"a second chord after the first", {"+Ctrl", "+Alt", "-Alt", "+Alt", "-Alt", "-Ctrl"},
       true, true, {"send", "send", "send+ungrab", "send", "send", "send"}},
      {"Alt+Tab under the grab is the host's", {"+Alt", "+Tab", "-Tab", "-Alt"}, true, true,
       {"send", "AT", "send", "send"}},
      {"Shift+Alt+Tab under the grab", {"+Shift", "+Alt", "+Tab", "-Tab", "-Alt", "-Shift"}, true,
       true, {"send", "send", "SAT", "send", "send", "send"}},
      {"Alt+Tab without the grab is left to the mapping", {"+Alt", "+Tab", "-Tab", "-Alt"}, true,
       false, {"send", "send", "send", "send"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PressKeys(c.Keys, c.Control, c.Grabbed), c.Expected);
  }
}

// --- settings -----------------------------------------------------------------------------

class ControlHostSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    ini_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("ConfigHost-") + info->name() + "-" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(ini_);
    portal_->SetLoginUserName("admin");
    control_->SetClient(portal_);
    portal_->Start();
  }
  void TearDown() override {
    control_->SetClient(nullptr);
    std::filesystem::remove(ini_);
  }

  std::string Read() const {
    std::ifstream in(ini_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Write(const std::string& text) const { std::ofstream(ini_) << text; }

  std::filesystem::path ini_;
  std::shared_ptr<test::TRecordingPortal> portal_ = std::make_shared<test::TRecordingPortal>();
  std::shared_ptr<TPDesktopControl> control_ = std::make_shared<TPDesktopControl>();
};

TEST_F(ControlHostSettings, DefaultsWithoutASectionAndOutOfRangeValues) {
  EXPECT_EQ(LoadControlHostSettings(ini_, "ivanov"), TControlHostSettings{});  // no file
  Write("[Control_ivanov]\nMode=0\nFramePerSec=21\nColor=-1\nCaptureLayeredWindows=0\n");
  const TControlHostSettings s = LoadControlHostSettings(ini_, "IVANOV2");
  EXPECT_EQ(s, (TControlHostSettings{1, 3, 7, true}));  // another user's section
  EXPECT_EQ(LoadControlHostSettings(ini_, "ivanov"), (TControlHostSettings{0, 3, 7, false}));
}

TEST_F(ControlHostSettings, SavedInTheUsersSectionKeepingTheRest) {
  Write("; written by hand\n[Server]\nHost=example\n\n[Control_petrov]\nMode=0\n");
  ApplyControlHostSettings({0, 5, 9, false}, ini_, "ivanov", nullptr);
  EXPECT_TRUE(portal_->Sent.empty());  // no link: nothing sent
  const std::string text = Read();
  EXPECT_NE(text.find("; written by hand"), std::string::npos);
  EXPECT_EQ(TIniFile(ini_).ReadString("Server", "Host"), "example");
  EXPECT_EQ(LoadControlHostSettings(ini_, "petrov").Mode, 0);
  EXPECT_EQ(LoadControlHostSettings(ini_, "ivanov"), (TControlHostSettings{0, 5, 9, false}));
}

TEST_F(ControlHostSettings, BracketsInALoginCannotReachAnotherSection) {
  struct {
    std::string Login, Section;
  } cases[] = {
      {"ivanov", "Control_ivanov"},
      {"a]\n[Server", "Control_a%5D%0A%5BServer"},
      {"50%", "Control_50%25"},
      {"[x]", "Control_%5Bx%5D"},
  };
  for (const auto& c : cases) EXPECT_EQ(ControlHostSection(c.Login), c.Section);

  Write("[Server]\nHost=example\n");
  ApplyControlHostSettings({0, 1, 2, false}, ini_, "x]\n[Server", nullptr);
  ApplyControlHostSettings({1, 2, 3, true}, ini_, "x", nullptr);
  const TIniFile f(ini_);
  EXPECT_EQ(f.Keys("Server"), std::vector<std::string>{"Host"});
  EXPECT_EQ(LoadControlHostSettings(ini_, "x]\n[Server"), (TControlHostSettings{0, 1, 2, false}));
  EXPECT_EQ(LoadControlHostSettings(ini_, "x"), (TControlHostSettings{1, 2, 3, true}));
}

// The link's switches, and the host's settings in a single "chgdesk".
class TSettingsLink : public TAbsPDesktopControlUI {
 public:
  std::vector<int> Messages;
  void Call_LogOut() override {}
  void Call_Error() override {}
  void Call_Open() override {}
  void Call_Close() override {}
  void Call_Data(const std::string&, const std::string&) override {}
  void Call_Message(int m) override { Messages.push_back(m); }
};

TEST_F(ControlHostSettings, TheStoredSettingsReachTheHostAsOneChgdesk) {
  Write("[Control_ivanov]\nMode=0\nFramePerSec=5\nColor=9\nCaptureLayeredWindows=0\n");
  auto link = std::make_shared<TSettingsLink>();
  link->SetUserName("ivanov");
  link->SetModule(control_);
  portal_->Clear();
  ReadControlHostSettings(*link, ini_, "ivanov");
  const auto sent = portal_->To("to ivanov");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Name, "chgdesk");
  EXPECT_EQ(sent[0].Find("frame")->AsInteger(), 5);
  EXPECT_EQ(sent[0].Find("color")->AsInteger(), 9);
  EXPECT_EQ(sent[0].Find("colorlow")->AsInteger(), int{rd_ColorHigh});
  EXPECT_FALSE(sent[0].Find("layered")->AsBoolean());
  EXPECT_TRUE(link->MapKeys());
  EXPECT_EQ(link->Messages, (std::vector<int>{uiSmoothScaleOn, uiExactCursorOn, uiNoControl}));

  // From the dialog with a link: the same, and saved.
  portal_->Clear();
  link->Messages.clear();
  ApplyControlHostSettings({1, 3, 7, true}, ini_, "ivanov", link.get());
  ASSERT_EQ(portal_->To("to ivanov").size(), 1u);
  EXPECT_EQ(link->Messages.back(), uiFullControl);
  EXPECT_EQ(LoadControlHostSettings(ini_, "ivanov"), TControlHostSettings{});
  link->SetModule(nullptr);
}

}  // namespace
}  // namespace talvenor::remote
