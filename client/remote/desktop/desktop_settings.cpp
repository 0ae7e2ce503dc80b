#include "client/remote/desktop/desktop_settings.h"

#include <array>
#include <optional>

namespace talvenor::remote {

namespace {

enum class TKind { Bool, NegBool, Ordinal, Int };

// Calls f(name, kind, field, largest ordinal) for every stored setting, in table order.
template <class S, class F>
void ForEachParam(S& s, F&& f) {
  f("NoViewDesktop", TKind::NegBool, s.GAllowView, 0);
  f("NoControlDesktop", TKind::NegBool, s.GAllowControl, 0);
  f("NoSuperViewDesktop", TKind::NegBool, s.GAllowView_Super, 0);
  f("NoSuperControlDesktop", TKind::NegBool, s.GAllowControl_Super, 0);
  f("ScreenRegion", TKind::NegBool, s.GFullScreen, 0);
  f("MirrorDriver", TKind::Bool, s.GUseMirrorDriver, 0);
  f("MouseDriver", TKind::Bool, s.GUseMouseDriver, 0);
  f("AllMonitors", TKind::Bool, s.GCaptureAllMonitors, 0);
  f("LayeredWindows", TKind::Bool, s.GCaptureLayeredWindows, 0);
  f("ScreenBlocks", TKind::Ordinal, s.GSendScreenInBlocks, rdBlocks12);
  f("ScreenBlocks2", TKind::Ordinal, s.GSendScreenRefineBlocks, rdBlocks12);
  f("Screen2Delay", TKind::Int, s.GSendScreenRefineDelay, 0);
  f("ScreenLimit", TKind::Ordinal, s.GSendScreenSizeLimit, rdBlock512KB);
  f("ColorLimit", TKind::Ordinal, s.GColorLimit, screen::rdColor32bit);
  f("LowColorLimit", TKind::Ordinal, s.GColorLowLimit, rd_ColorHigh21bit);
  f("ColorReducePercent", TKind::Int, s.GColorReducePercent, 0);
  f("FrameRate", TKind::Ordinal, s.GFrameRate, rdFrameSleep500);
}

// The same for the "chgdesk" fields.
template <class S, class F>
void ForEachChg(S& s, F&& f) {
  f(kChgColor, TKind::Ordinal, s.GColorLimit, screen::rdColor32bit);
  f(kChgColorLow, TKind::Ordinal, s.GColorLowLimit, rd_ColorHigh21bit);
  f(kChgColorPercent, TKind::Int, s.GColorReducePercent, 0);
  f(kChgFrame, TKind::Ordinal, s.GFrameRate, rdFrameSleep500);
  f(kChgBlocks, TKind::Ordinal, s.GSendScreenInBlocks, rdBlocks12);
  f(kChgBlocks2, TKind::Ordinal, s.GSendScreenRefineBlocks, rdBlocks12);
  f(kChgRefineDelay, TKind::Int, s.GSendScreenRefineDelay, 0);
  f(kChgLimit, TKind::Ordinal, s.GSendScreenSizeLimit, rdBlock512KB);
  f(kChgMirror, TKind::Bool, s.GUseMirrorDriver, 0);
  f(kChgMouse, TKind::Bool, s.GUseMouseDriver, 0);
  f(kChgMonitors, TKind::Bool, s.GCaptureAllMonitors, 0);
  f(kChgLayered, TKind::Bool, s.GCaptureLayeredWindows, 0);
}

bool IsInteger(const TValue& v) {
  return v.Kind() == TValueKind::Integer || v.Kind() == TValueKind::LargeInt;
}

// Reads `v` into `field` when it has the kind and range the setting takes; true when the
// field changed.
template <class T>
bool Assign(const TValue& v, TKind kind, T& field, int max) {
  if (kind == TKind::Bool || kind == TKind::NegBool) {
    if (v.Kind() != TValueKind::Boolean) return false;
    if constexpr (std::is_same_v<T, bool>) {
      const bool value = kind == TKind::NegBool ? !v.AsBoolean() : v.AsBoolean();
      if (field == value) return false;
      field = value;
      return true;
    }
    return false;
  }
  if (!IsInteger(v)) return false;
  const int64_t n = v.AsLargeInt();
  if (kind == TKind::Ordinal && (n < 0 || n > max)) return false;
  if (kind == TKind::Int && (n < INT32_MIN || n > INT32_MAX)) return false;
  if constexpr (std::is_same_v<T, bool>) {
    return false;
  } else {
    const T value = static_cast<T>(n);
    if (field == value) return false;
    field = value;
    return true;
  }
}

template <class T>
TValue Stored(TKind kind, const T& field) {
  if constexpr (std::is_same_v<T, bool>) {
    return TValue(kind == TKind::NegBool ? !field : field);
  } else {
    return TValue(static_cast<int32_t>(field));
  }
}

}  // namespace

int FramePauseMs(TrdFrameRate rate) {
  static constexpr std::array<int, 11> kPause = {16, 20, 25, 40, 50, 100, 125, 200, 250, 500, 1000};
  return rate <= rdFrames1 ? kPause[rate] : 0;
}

int FrameSleepMs(TrdFrameRate rate) {
  static constexpr std::array<int, 10> kSleep = {10, 20, 40, 50, 80, 100, 200, 250, 400, 500};
  if (rate < rdFrameSleep10 || rate > rdFrameSleep500) return 0;
  return kSleep[rate - rdFrameSleep10];
}

int64_t ScreenLimitBytes(TrdScreenLimit limit) {
  static constexpr std::array<int64_t, 17> kKB = {0,  1,  2,  4,   8,   12,  16,  24, 32,
                                                  48, 64, 96, 128, 192, 256, 384, 512};
  return limit <= rdBlock512KB ? kKB[limit] * 1024 : 0;
}

int RefineDelayMs(int32_t seconds) {
  if (seconds == 0) return 500;
  return seconds > 0 ? seconds * 1000 : 0;
}

const std::vector<std::string_view>& ParamNames() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    TDesktopSettings s;
    ForEachParam(s, [&](std::string_view name, TKind, auto&, int) { out.push_back(name); });
    return out;
  }();
  return names;
}

TValue ParamValue(const TDesktopSettings& s, std::string_view param) {
  TValue out;
  ForEachParam(s, [&](std::string_view name, TKind kind, const auto& field, int) {
    if (name == param) out = Stored(kind, field);
  });
  return out;
}

std::vector<std::string_view> ChangedParams(const TDesktopSettings& a, const TDesktopSettings& b) {
  std::vector<std::string_view> out;
  for (std::string_view name : ParamNames())
    if (!(ParamValue(a, name) == ParamValue(b, name))) out.push_back(name);
  return out;
}

void LoadStoredParams(const TRecord& stored, TDesktopSettings& s) {
  ForEachParam(s, [&](std::string_view name, TKind kind, auto& field, int max) {
    if (const TValue* v = stored.Find(name)) Assign(*v, kind, field, max);
  });
}

bool ApplyChgDesk(const TRecord& msg, TDesktopSettings& s) {
  bool changed = false;
  ForEachChg(s, [&](std::string_view name, TKind kind, auto& field, int max) {
    if (const TValue* v = msg.Find(name)) changed = Assign(*v, kind, field, max) || changed;
  });
  return changed;
}

}  // namespace talvenor::remote
