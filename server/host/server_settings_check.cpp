#include "server/host/server_settings_check.h"

#include <cstdint>

#include "common/domain.h"
#include "common/text.h"
#include "server/host/server_settings.h"

namespace talvenor {

namespace {

struct TRule {
  const char* Section;
  const char* Key;
  bool Boolean;  // else a whole number from Min to Max
  int64_t Min = 0;
  int64_t Max = 0;
};

// Port 0 binds any free port and prints it (tests and a first look at a new machine).
constexpr TRule kRules[] = {
    {"Server", "Port", false, 0, 65535},
    {"Server", "RunType", false, 0, 1},
    {"Server", "TLS", true},
    {"Server", "Threads", false, 0, 1024},
    {"Server", "IoThreads", false, 0, 256},
    {"Server", "BodyBudgetMB", false, 16, 1048576},
    {"DB", "Type", false, 0, 2},
    {"Settings", "AutoRegUsers", true},
    {"Settings", "AllowEmptyPasswords", true},
    {"Settings", "TicketDays", false, 0, 3650},
    {"Settings", "AuditDays", false, 0, 36500},
    {"Settings", "UseLog", true},
    {"Settings", "ShowConfigButtons", true},
    {"Settings", "UsePing", true},
    {"Settings", "PingInterval", false, 1, 86400},
};

}  // namespace

std::optional<std::string> ServerSettingProblem(std::string_view section, std::string_view key,
                                                std::string_view value) {
  if (SameText(section, "DB") && SameText(key, "SSLMode")) {
    for (const char* mode : kPostgresSslModes)
      if (value == mode) return std::nullopt;
    return "\"" + std::string(value) +
           "\" is none of disable, allow, prefer, require, verify-ca, verify-full.";
  }
  if (SameText(section, "Settings") && SameText(key, "RemoteSupportConsent")) {
    TSupportConsent c;
    if (SupportConsentFromText(value, c)) return std::nullopt;
    return "\"" + std::string(value) + "\" is none of notify, ask, silent.";
  }
  for (const TRule& r : kRules) {
    if (!SameText(section, r.Section) || !SameText(key, r.Key)) continue;
    const std::string quoted = "\"" + std::string(value) + "\"";
    if (r.Boolean) {
      if (StrictBool(value)) return std::nullopt;
      return quoted + " is not a Boolean; write " + kBoolSpellings + ".";
    }
    if (StrictInteger(value, r.Min, r.Max)) return std::nullopt;
    return quoted + " is not a whole number from " + std::to_string(r.Min) + " to " +
           std::to_string(r.Max) + ".";
  }
  return std::nullopt;
}

TIniFile OpenServerSettings(const std::filesystem::path& file) {
  for (const TIniEntry& e : ScanIniFile(file))
    if (auto problem = ServerSettingProblem(e.Section, e.Key, e.Value))
      throw TIniError(file, e.Line, "[" + e.Section + "] " + e.Key, *problem);
  try {
    return TIniFile(file);
  } catch (const std::exception& e) {
    throw TIniError(file, 0, {}, e.what());
  }
}

}  // namespace talvenor
