#pragma once
// An administrator's settings for viewing one user's desktop, kept in "ConfigHost.ini" in a
// section per viewed user, and how they reach that user's host: the link's own switches
// (control mode, smooth scaling, the exact cursor, the key mapping) and one "chgdesk".
//
// The section is "Control_" followed by the login, with "%", "[" and "]" and control
// characters written as "%" and two upper-case hex digits ("%25", "%5B", "%5D"): a login
// holding a bracket would otherwise end the section's name early and write its keys into
// a section of someone else's choosing.
//
// UI thread (the file is read and written whole, and the link's batch is the module's).

#include <filesystem>
#include <string>

#include "client/remote/control/desktop_control_link.h"

namespace talvenor::remote {

struct TControlHostSettings {
  int Mode = 1;         // 0 view only, 1 control
  int FramePerSec = 3;  // TrdFrameRate: 25 frames per second
  int Color = 7;        // TrdColorLimit: 18 bit
  bool CaptureLayeredWindows = true;
  friend bool operator==(const TControlHostSettings&, const TControlHostSettings&) = default;
};

std::string ControlHostSection(const std::string& login);

// The user's section; a missing section, key or an out-of-range index gives the default.
TControlHostSettings LoadControlHostSettings(const std::filesystem::path& ini,
                                             const std::string& login);

// With a link: its switches and one "chgdesk" with the settings. With or without one: the
// user's section is written and the file saved (other sections and comments stay). Throws
// std::runtime_error when the file cannot be written; the link has its settings by then.
void ApplyControlHostSettings(const TControlHostSettings& settings,
                              const std::filesystem::path& ini, const std::string& login,
                              TAbsPDesktopControlUI* link);

// The user's stored settings into a new link, sent to the host as one "chgdesk".
void ReadControlHostSettings(TAbsPDesktopControlUI& link, const std::filesystem::path& ini,
                             const std::string& login);

}  // namespace talvenor::remote
