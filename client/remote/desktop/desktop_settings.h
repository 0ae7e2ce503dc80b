#pragma once
// The settings of a shared desktop: who may view and control it, what is captured, how
// colours, blocks and frames are limited. Their ordinals travel in "chgdesk" messages and
// live in the user's parameters at the gateway, under the names of ParamNames().

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_format.h"
#include "common/value.h"

namespace talvenor::remote {

using screen::TrdColorLimit;

enum TrdScreenBlocks : uint8_t {
  rdBlocks1,
  rdBlocks2,
  rdBlocks3,
  rdBlocks4,
  rdBlocks5,
  rdBlocks6,
  rdBlocks7,
  rdBlocks8,
  rdBlocks9,
  rdBlocks10,
  rdBlocks11,
  rdBlocks12,
};

enum TrdScreenLimit : uint8_t {
  rdBlockAnySize,
  rdBlock1KB,
  rdBlock2KB,
  rdBlock4KB,
  rdBlock8KB,
  rdBlock12KB,
  rdBlock16KB,
  rdBlock24KB,
  rdBlock32KB,
  rdBlock48KB,
  rdBlock64KB,
  rdBlock96KB,
  rdBlock128KB,
  rdBlock192KB,
  rdBlock256KB,
  rdBlock384KB,
  rdBlock512KB,
};

enum TrdLowColorLimit : uint8_t {
  rd_ColorHigh,
  rd_Color6bit,
  rd_Color9bit,
  rd_Color12bit,
  rd_Color15bit,
  rd_Color18bit,
  rd_Color21bit,
  rd_ColorHigh6bit,
  rd_ColorHigh9bit,
  rd_ColorHigh12bit,
  rd_ColorHigh15bit,
  rd_ColorHigh18bit,
  rd_ColorHigh21bit,
};

enum TrdFrameRate : uint8_t {
  rdFramesMax,
  rdFrames50,
  rdFrames40,
  rdFrames25,
  rdFrames20,
  rdFrames10,
  rdFrames8,
  rdFrames5,
  rdFrames4,
  rdFrames2,
  rdFrames1,
  rdFrameSleep10,
  rdFrameSleep20,
  rdFrameSleep40,
  rdFrameSleep50,
  rdFrameSleep80,
  rdFrameSleep100,
  rdFrameSleep200,
  rdFrameSleep250,
  rdFrameSleep400,
  rdFrameSleep500,
};

// A rectangle of the desktop, in pixels of the whole (virtual) screen.
struct TScreenRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Empty() const { return Width <= 0 || Height <= 0; }
  friend bool operator==(const TScreenRect&, const TScreenRect&) = default;
};

struct TDesktopSettings {
  bool GAllowView = true;
  bool GAllowControl = true;
  bool GAllowView_Super = true;
  bool GAllowControl_Super = true;
  bool GFullScreen = true;
  TScreenRect ScreenRect;  // captured when not GFullScreen
  bool GUseMirrorDriver = false;
  bool GUseMouseDriver = false;
  bool GCaptureAllMonitors = false;
  bool GCaptureLayeredWindows = false;
  TrdScreenBlocks GSendScreenInBlocks = rdBlocks1;
  TrdScreenBlocks GSendScreenRefineBlocks = rdBlocks1;
  int32_t GSendScreenRefineDelay = 0;  // seconds
  TrdScreenLimit GSendScreenSizeLimit = rdBlockAnySize;
  TrdColorLimit GColorLimit = screen::rdColor8bit;
  TrdLowColorLimit GColorLowLimit = rd_ColorHigh;
  int32_t GColorReducePercent = 0;
  TrdFrameRate GFrameRate = rdFramesMax;
  friend bool operator==(const TDesktopSettings&, const TDesktopSettings&) = default;
};

// Milliseconds between the starts of two grabs (0 with a fixed sleep), and the fixed sleep
// before every grab (0 with a pause).
int FramePauseMs(TrdFrameRate rate);
int FrameSleepMs(TrdFrameRate rate);
// Bytes per frame; 0 for any size.
int64_t ScreenLimitBytes(TrdScreenLimit limit);
// The refine delay in milliseconds: 0 gives 500 ms, n > 0 gives n seconds, below 0 none.
int RefineDelayMs(int32_t seconds);

// The gateway parameter names of the G settings, in table order.
const std::vector<std::string_view>& ParamNames();
// A setting as stored at the gateway (the four "No..." parameters and "ScreenRegion" hold
// the negation of their setting).
TValue ParamValue(const TDesktopSettings& s, std::string_view param);
// The parameters whose values differ between two settings.
std::vector<std::string_view> ChangedParams(const TDesktopSettings& a, const TDesktopSettings& b);

// Loads the settings that the stored record holds. A field that is absent, of an
// unexpected kind or out of range leaves the setting as it was.
void LoadStoredParams(const TRecord& stored, TDesktopSettings& s);

// Applies the fields of a "chgdesk" message. Fields of an unexpected kind or out of range
// are ignored. True when any setting changed.
bool ApplyChgDesk(const TRecord& msg, TDesktopSettings& s);

// The "chgdesk" field names and the settings they change.
inline constexpr const char* kChgColor = "color";
inline constexpr const char* kChgColorLow = "colorlow";
inline constexpr const char* kChgColorPercent = "colorpercent";
inline constexpr const char* kChgFrame = "frame";
inline constexpr const char* kChgBlocks = "scrblocks";
inline constexpr const char* kChgBlocks2 = "scrblocks2";
inline constexpr const char* kChgRefineDelay = "scr2delay";
inline constexpr const char* kChgLimit = "scrlimit";
inline constexpr const char* kChgMirror = "mirror";
inline constexpr const char* kChgMouse = "mouse";
inline constexpr const char* kChgMonitors = "monitors";
inline constexpr const char* kChgLayered = "layered";

}  // namespace talvenor::remote
