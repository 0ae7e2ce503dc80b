// The desktop modules' tables: settings from "chgdesk" and from the gateway's stored
// parameters, and how the viewer's keys become "key" messages.

#include <gtest/gtest.h>

#include "client/remote/control/control_keys.h"
#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/desktop/vk_codes.h"
#include "common/text.h"

namespace talvenor::remote {
namespace {

TEST(DesktopSettings, ChgDeskTakesFieldsOfTheirKindAndRangeOnly) {
  struct Case {
    const char* name;
    TRecord msg;
    bool changed;
    TrdColorLimit color;
    TrdFrameRate frame;
    bool monitors;
  };
  const TDesktopSettings base;  // rdColor8bit, rdFramesMax, one monitor
  const Case cases[] = {
      {"current values",
       {{"color", 0}, {"frame", 0}, {"monitors", false}},
       false,
       screen::rdColor8bit,
       rdFramesMax,
       false},
      {"new colour",
       {{"color", int32_t{screen::rdColor21bit}}},
       true,
       screen::rdColor21bit,
       rdFramesMax,
       false},
      {"large integer",
       {{"frame", int64_t{rdFrames25}}},
       true,
       screen::rdColor8bit,
       rdFrames25,
       false},
      {"colour past the table", {{"color", 10}}, false, screen::rdColor8bit, rdFramesMax, false},
      {"negative frame rate", {{"frame", -1}}, false, screen::rdColor8bit, rdFramesMax, false},
      {"text instead of a number",
       {{"color", "8"}},
       false,
       screen::rdColor8bit,
       rdFramesMax,
       false},
      {"number instead of a boolean",
       {{"monitors", 1}},
       false,
       screen::rdColor8bit,
       rdFramesMax,
       false},
      {"boolean",
       {{"monitors", true}, {"Color", 7}},
       true,
       screen::rdColor18bit,
       rdFramesMax,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDesktopSettings s = base;
    EXPECT_EQ(ApplyChgDesk(c.msg, s), c.changed);
    EXPECT_EQ(s.GColorLimit, c.color);
    EXPECT_EQ(s.GFrameRate, c.frame);
    EXPECT_EQ(s.GCaptureAllMonitors, c.monitors);
  }
}

TEST(DesktopSettings, StoredParametersReplaceOnlyWhatTheyHold) {
  TDesktopSettings s;
  s.GColorLimit = screen::rdColor21bit;
  s.GCaptureAllMonitors = true;
  // The "No..." parameters and "ScreenRegion" hold the negation of their setting.
  LoadStoredParams({{"NoControlDesktop", true},
                    {"ScreenRegion", true},
                    {"FrameRate", 3},
                    {"ColorLimit", "junk"},
                    {"ScreenLimit", 99}},
                   s);
  EXPECT_FALSE(s.GAllowControl);
  EXPECT_FALSE(s.GFullScreen);
  EXPECT_TRUE(s.GAllowView);
  EXPECT_EQ(s.GFrameRate, rdFrames25);
  EXPECT_EQ(s.GColorLimit, screen::rdColor21bit);  // a field of the wrong kind is ignored
  EXPECT_EQ(s.GSendScreenSizeLimit, rdBlockAnySize);
  EXPECT_TRUE(s.GCaptureAllMonitors);  // absent: kept

  EXPECT_EQ(ParamValue(s, "NoControlDesktop"), TValue(true));
  EXPECT_EQ(ParamValue(s, "AllMonitors"), TValue(true));
  EXPECT_EQ(ParamValue(s, "FrameRate"), TValue(3));
  TDesktopSettings t = s;
  t.GColorLimit = screen::rdColor16bit;
  t.GAllowView = false;
  EXPECT_EQ(ChangedParams(s, t), (std::vector<std::string_view>{"NoViewDesktop", "ColorLimit"}));
}

TEST(DesktopSettings, FramePacingAndLimits) {
  EXPECT_EQ(FramePauseMs(rdFramesMax), 16);
  EXPECT_EQ(FramePauseMs(rdFrames25), 40);
  EXPECT_EQ(FramePauseMs(rdFrames1), 1000);
  EXPECT_EQ(FramePauseMs(rdFrameSleep10), 0);
  EXPECT_EQ(FrameSleepMs(rdFrameSleep10), 10);
  EXPECT_EQ(FrameSleepMs(rdFrameSleep500), 500);
  EXPECT_EQ(FrameSleepMs(rdFrames25), 0);
  EXPECT_EQ(ScreenLimitBytes(rdBlockAnySize), 0);
  EXPECT_EQ(ScreenLimitBytes(rdBlock12KB), 12 * 1024);
  EXPECT_EQ(ScreenLimitBytes(rdBlock512KB), 512 * 1024);
  EXPECT_EQ(RefineDelayMs(0), 500);
  EXPECT_EQ(RefineDelayMs(3), 3000);
  EXPECT_EQ(RefineDelayMs(-1), 0);
}

// One key event of a sequence, and the message it must give ("" for none).
struct KeyStep {
  bool down;
  uint16_t key;
  uint8_t shift;
  char32_t ch;
  const char* message;
};

std::string Describe(const std::optional<TFunction>& f) {
  if (!f) return "";
  std::string out;
  for (const TField& field : *f) {
    if (!out.empty()) out += " ";
    out += field.Name + "=";
    out += field.Value.Kind() == TValueKind::Integer ? std::to_string(field.Value.AsInteger())
                                                     : field.Value.AsText();
  }
  return out;
}

TEST(ControlKeys, KeysBecomeTheMessagesOfTheTable) {
  using namespace vk;
  struct Case {
    const char* name;
    bool map_keys;
    std::vector<KeyStep> steps;
  };
  const Case cases[] = {
      {"Ctrl+Alt+Insert is the host's Ctrl+Alt+Del",
       true,
       {{true, kInsert, ssCtrl | ssAlt, 0, "s=CAD"}, {false, kInsert, ssCtrl | ssAlt, 0, ""}}},
      {"Ctrl+Alt+C copies", true, {{true, kC, ssCtrl | ssAlt, 0, "s=COPY"}}},
      {"Alt+Tab stays here", true, {{true, kTab, ssAlt, 0, ""}, {false, kTab, ssAlt, 0, ""}}},
      {"Alt+Windows key is Alt+Tab there",
       true,
       {{true, kLWin, ssAlt, 0, "s=AT"},
        {true, kLWin, ssAlt | ssShift, 0, "s=SAT"},
        {true, kRWin, ssAlt | ssCtrl, 0, "s=CAT"},
        {true, kRWin, ssAlt | ssCtrl | ssShift, 0, "s=SCAT"}}},
      {"Ctrl+Windows key hides or shows the wallpaper",
       true,
       {{true, kLWin, ssCtrl, 0, "s=HDESK"}, {true, kLWin, ssCtrl | ssShift, 0, "s=SDESK"}}},
      {"Shift+Windows, R, release: only lw=R",
       true,
       {{true, kLWin, ssShift, 0, ""},
        {true, 'R', ssShift, U'R', "lw=82"},
        {false, 'R', ssShift, U'R', ""},
        {false, kLWin, ssShift, 0, ""}}},
      {"Shift+Windows released alone is a Windows key press",
       true,
       {{true, kRWin, ssShift, 0, ""}, {false, kRWin, 0, 0, "s=RWIN"}}},
      {"a Windows key alone does nothing",
       true,
       {{true, kLWin, 0, 0, ""}, {false, kLWin, 0, 0, ""}}},
      {"a letter travels as its character",
       true,
       {{true, 'A', ssShift, U'A', "p=A k=65"}, {false, 'A', ssShift, U'A', ""}}},
      {"a Cyrillic letter too", true, {{true, 'F', 0, U'а', "p=а k=70"}}},
      {"Ctrl+letter is a key",
       true,
       {{true, kControl, ssCtrl, 0, "d=17"},
        {true, 'V', ssCtrl, 0x16, "d=86"},
        {false, 'V', ssCtrl, 0x16, "u=86"}}},
      {"a function key is a key",
       true,
       {{true, kF1 + 4, 0, 0, "d=116"}, {false, kF1 + 4, 0, 0, "u=116"}}},
      {"locks are the viewer's own when keys are mapped",
       true,
       {{true, kCapital, 0, 0, ""}, {true, kNumLock, 0, 0, ""}, {false, kNumLock, 0, 0, ""}}},
      {"without mapping, letters and locks are keys",
       false,
       {{true, 'A', 0, U'a', "d=65"},
        {false, 'A', 0, U'a', "u=65"},
        {true, kNumLock, 0, 0, "d=144"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinKeyState st;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const KeyStep& s = c.steps[i];
      const auto msg = s.down ? KeyDownMessage(st, c.map_keys, s.key, s.shift, s.ch)
                              : KeyUpMessage(st, c.map_keys, s.key, s.shift, s.ch);
      EXPECT_EQ(Describe(msg), s.message);
      if (msg) {
        EXPECT_EQ(msg->Name, "key");
      }
    }
  }
}

}  // namespace
}  // namespace talvenor::remote
