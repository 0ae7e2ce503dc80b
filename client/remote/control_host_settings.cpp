#include "client/remote/control_host_settings.h"

#include <cstdio>
#include <optional>

#include "common/ini_file.h"

namespace talvenor::remote {

namespace {

constexpr int kModes = 2;
constexpr int kFrameRates = rdFrameSleep500 + 1;
constexpr int kColorLimits = screen::rdColor32bit + 1;

int InRange(int value, int count, int def) {
  return value >= 0 && value < count ? value : def;
}

// The link's own switches, then the host's settings in one batch.
void SendToLink(const TControlHostSettings& s, TAbsPDesktopControlUI& link) {
  link.SetMapKeys(true);
  link.Call_Message(uiSmoothScaleOn);
  link.Call_Message(uiExactCursorOn);
  link.Call_Message(s.Mode == 1 ? uiFullControl : uiNoControl);
  link.ChgDesktop_Begin();
  link.ChgDesktop_FrameRate(static_cast<TrdFrameRate>(s.FramePerSec));
  link.ChgDesktop_ColorLimit(static_cast<TrdColorLimit>(s.Color));
  link.ChgDesktop_ColorLowLimit(rd_ColorHigh);
  link.ChgDesktop_CaptureLayeredWindows(s.CaptureLayeredWindows);
  link.ChgDesktop_End();
}

}  // namespace

std::string ControlHostSection(const std::string& login) {
  std::string out = "Control_";
  for (const char c : login) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == '[' || c == ']' || u < 0x20 || u == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

TControlHostSettings LoadControlHostSettings(const std::filesystem::path& ini,
                                             const std::string& login) {
  const TControlHostSettings def;
  std::optional<TIniFile> file;
  try {
    file.emplace(ini);
  } catch (const std::exception&) {
    return def;  // an unreadable file: the dialog offers the defaults, saving replaces it
  }
  const TIniFile& f = *file;
  const std::string section = ControlHostSection(login);
  TControlHostSettings s;
  s.Mode = InRange(f.ReadInteger(section, "Mode", def.Mode), kModes, def.Mode);
  s.FramePerSec =
      InRange(f.ReadInteger(section, "FramePerSec", def.FramePerSec), kFrameRates, def.FramePerSec);
  s.Color = InRange(f.ReadInteger(section, "Color", def.Color), kColorLimits, def.Color);
  s.CaptureLayeredWindows =
      f.ReadBool(section, "CaptureLayeredWindows", def.CaptureLayeredWindows);
  return s;
}

void ApplyControlHostSettings(const TControlHostSettings& settings,
                              const std::filesystem::path& ini, const std::string& login,
                              TAbsPDesktopControlUI* link) {
  if (link) SendToLink(settings, *link);
  TIniFile f(ini);
  const std::string section = ControlHostSection(login);
  f.WriteInteger(section, "Mode", settings.Mode);
  f.WriteInteger(section, "FramePerSec", settings.FramePerSec);
  f.WriteInteger(section, "Color", settings.Color);
  f.WriteBool(section, "CaptureLayeredWindows", settings.CaptureLayeredWindows);
  f.UpdateFile();
}

void ReadControlHostSettings(TAbsPDesktopControlUI& link, const std::filesystem::path& ini,
                             const std::string& login) {
  SendToLink(LoadControlHostSettings(ini, login), link);
}

}  // namespace talvenor::remote
