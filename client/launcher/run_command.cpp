#include "client/launcher/run_command.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client/launcher/extra_params.h"
#include "client/launcher/file_lookup.h"
#include "client/launcher/platform_executable.h"
#include "common/text.h"

namespace talvenor::launcher {

namespace {

constexpr const char* kMissingFile = "Файл %s не существует. Программу запустить нельзя!";
constexpr const char* kWrongPlatform =
    "Путь к файлу 1С:Предприятие %s указан не верно. Измените настройки в хост-приложении.";
constexpr const char* kLocked = "Информационная база заблокирована";
constexpr const char* kLockEnd = "Время окончания блокировки: ";

std::string Format(const char* pattern, std::string_view value) {
  return ReplaceAll(pattern, "%s", value);
}

bool IsWebAddress(std::string_view s) {
  auto starts = [&](std::string_view p) {
    if (s.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if ((s[i] | 0x20) != p[i]) return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

const char* PlatformName(uint8_t kind) {
  switch (kind) {
    case bt1C80: return "8.0";
    case bt1C81: return "8.1";
    case bt1C82: return "8.2";
    default: return "8.3";
  }
}

// Builds one plan; every step that refuses says so and the caller stops.
class TBuilder {
 public:
  TBuilder(const TUserBase1C& node, const TBaseLaunch& base, uint8_t mode,
           const TLaunchContext& context)
      : node_(node), base_(base), mode_(mode), c_(context) {
    plan_.Record.PKEY = node.PKEY;
    plan_.Record.BASE_UID = node.BASE_UID;
    plan_.Record.BaseType = node.BaseType;
    plan_.Record.NeedLock = mode == lmEnterprise;
  }

  TLaunchPlan Build() {
    if (node_.IsFolder) return plan_;
    if (mode_ > lmMonitor) return Refuse("Неизвестный режим запуска: " + std::to_string(mode_));
    if ((mode_ == lmConfigurator || mode_ == lmDebugger) && !c_.Roles.Has(rAdminBases) &&
        !c_.ShowConfigButtons)
      return Refuse(std::string("Недостаточно прав для запуска в режиме ") +
                    (mode_ == lmConfigurator ? "\"Конфигуратор\"" : "\"Отладчик\""));
    if (mode_ == lmEnterprise) {
      std::string notice = LockNotice(base_, c_.Now);
      if (!notice.empty()) {
        Refuse(std::move(notice));
        plan_.RefusalIsNotice = true;
        return plan_;
      }
    }
    switch (node_.BaseType) {
      case btNone: return plan_;
      case btApplication: return Application();
      case bt1C77: return Enterprise77();
      case bt1C80: return Enterprise8(c_.Paths.Exe80, base_.P1C_80_81_TYPE);
      case bt1C81: return Enterprise8(c_.Paths.Exe81, base_.P1C_80_81_TYPE);
      case bt1C82: return Enterprise82or83(c_.Paths.Exe82, base_.P1C_82_TYPE, base_.P1C_82_VERSION);
      case bt1C83: return Enterprise82or83(c_.Paths.Exe83, base_.P1C_83_TYPE, base_.P1C_83_VERSION);
      default: return Refuse(Format(kMissingFile, ""));
    }
  }

 private:
  TLaunchPlan Refuse(std::string text) {
    plan_.Action = TLaunchAction::Refused;
    plan_.Refusal = std::move(text);
    plan_.Program.clear();
    plan_.Arguments.clear();
    plan_.Document.clear();
    plan_.Title77.clear();
    plan_.PasswordArgument = -1;
    return plan_;
  }

  // The parameters typed by administrators, IB's first; false (refused) on an open quote.
  bool ExtraParameters() {
    for (const auto& [text, whose] : {std::pair{&base_.P1C_EXEC_PARAMS, "информационной базы"},
                                      std::pair{&node_.EXEC_PARAMS, "пользователя"}}) {
      const std::optional<std::vector<std::string>> split = SplitParams(*text);
      if (!split) {
        Refuse(std::string("Не закрыта кавычка в дополнительных параметрах запуска ") + whose +
               ". Программу запустить нельзя!");
        return false;
      }
      Args().insert(Args().end(), split->begin(), split->end());
    }
    return true;
  }

  // The user and password switches, then the extra parameters.
  bool CommonTail() {
    if (!node_.Login.empty()) Args().push_back("/N" + node_.Login);
    if (node_.AutoLogin && !node_.Pass.empty()) {
      plan_.PasswordArgument = static_cast<int>(Args().size());
      Args().push_back("/P" + node_.Pass);
    }
    return ExtraParameters();
  }

  std::vector<std::string>& Args() { return plan_.Arguments; }

  // Starts `file`: directly, or through Wine when it is a Windows program. False (refused)
  // when Wine is needed and missing.
  bool SetProgram(const std::string& file, const std::string& what) {
    plan_.Action = TLaunchAction::Start;
    if (!IsWindowsProgram(file)) {
      plan_.Program = file;
      return true;
    }
    if (c_.Machine.WineProgram.empty()) {
      Refuse(what +
             " — программа Windows, для её запуска нужен Wine, но программа wine не найдена.");
      return false;
    }
    plan_.Program = c_.Machine.WineProgram;
    Args().push_back(file);
    return true;
  }

  bool Exists(const std::string& file) const {
    return IsFile(UnixPathOf(file, c_.Machine.WinePrefix));
  }

  TLaunchPlan Application() {
    const std::string file(Trim(base_.COMMANDLINE));
    if (IsWebAddress(file)) {
      plan_.Action = TLaunchAction::Open;
      plan_.Document = file;
      ExtraParameters();
      return plan_;
    }
    if (!IsFile(file)) return Refuse(Format(kMissingFile, file));
    plan_.Document = file;
    if (access(file.c_str(), X_OK) == 0) {
      plan_.Action = TLaunchAction::Start;
      plan_.Program = file;
    } else {
      plan_.Action = TLaunchAction::Open;
    }
    ExtraParameters();
    return plan_;
  }

  TLaunchPlan Enterprise77() {
    const std::string file(Trim(c_.Paths.Exe77));
    if (!Exists(file)) return Refuse(Format(kMissingFile, file));
    if (!SetProgram(file, "1С:Предприятие 7.7")) return plan_;
    static const char* const kWords[] = {"enterprise", "config", "debug", "monitor"};
    Args().push_back(kWords[mode_]);
    if (mode_ == lmConfigurator) Args().push_back("/M");
    if (c_.Exclusive) Args().push_back("/M");
    if (!base_.P1C_FILE_DB.empty()) {
      std::string folder = base_.P1C_FILE_DB;
      if (folder.back() != '\\') folder += '\\';
      Args().push_back("/D" + folder);
      plan_.Title77 = base_.P1C_FILE_DB;
    }
    CommonTail();
    return plan_;
  }

  void ModeWord() {
    if (mode_ == lmEnterprise) Args().push_back("ENTERPRISE");
    if (mode_ == lmConfigurator) Args().push_back("DESIGNER");
  }

  void PlaceSwitch(int32_t place) {
    if (place == bpFile && !base_.P1C_FILE_DB.empty()) Args().push_back("/F" + base_.P1C_FILE_DB);
    if (place == bpServer && !(base_.P1C_8_SERVER.empty() && base_.P1C_8_IB.empty()))
      Args().push_back("/S" + base_.P1C_8_SERVER + "\\" + base_.P1C_8_IB);
  }

  TLaunchPlan Enterprise8(const std::string& configured, int32_t place) {
    const std::string file(Trim(configured));
    const std::string name = PlatformName(node_.BaseType);
    if (!Exists(file)) return Refuse(Format(kWrongPlatform, name));
    if (!SetProgram(file, "1С:Предприятие " + name)) return plan_;
    ModeWord();
    PlaceSwitch(place);
    CommonTail();
    return plan_;
  }

  TLaunchPlan Enterprise82or83(const std::string& folder, int32_t place,
                               const std::string& version) {
    // A web IB is opened at its address; the address never carries the 1C login.
    if (place == bpWeb) {
      const std::string address(Trim(base_.P1C_8_WEB));
      if (address.empty()) return Refuse(Format(kMissingFile, ""));
      plan_.Action = TLaunchAction::Open;
      plan_.Document = address;
      ExtraParameters();
      return plan_;
    }
    const std::string name = PlatformName(node_.BaseType);
    std::string file =
        PlatformExecutable(Trim(folder), Trim(version), node_.P1C_RUNMODE == rmThin).string();
    if (!IsFile(file)) return Refuse(Format(kWrongPlatform, name));
    if (node_.BaseType == bt1C82 && mode_ == lmConfigurator &&
        !Trim(c_.Paths.ExeSnegopat).empty()) {
      file = std::string(Trim(c_.Paths.ExeSnegopat));
      if (!Exists(file)) return Refuse(Format(kMissingFile, file));
    }
    if (!SetProgram(file, "1С:Предприятие " + name)) return plan_;
    ModeWord();
    PlaceSwitch(place);
    CommonTail();
    return plan_;
  }

  const TUserBase1C& node_;
  const TBaseLaunch& base_;
  const uint8_t mode_;
  const TLaunchContext& c_;
  TLaunchPlan plan_;
};

}  // namespace

std::string LockNotice(const TBaseLaunch& base, TDateTime now) {
  if (!base.LOCKED) return {};
  const bool started = base.LOCKED_DATE.IsZero() || now >= base.LOCKED_DATE;
  const bool not_over = base.LOCKED_DATE_END.IsZero() || now < base.LOCKED_DATE_END;
  if (!started || !not_over) return {};
  std::string text = base.LOCKED_TEXT.empty() ? std::string(kLocked) : base.LOCKED_TEXT;
  if (!base.LOCKED_DATE_END.IsZero()) {
    const TDateParts p = base.LOCKED_DATE_END.Parts();
    char when[40];
    std::snprintf(when, sizeof when, "%02d.%02d.%04d %02d:%02d:%02d", p.Day, p.Month, p.Year,
                  p.Hour, p.Minute, p.Second);
    text += "\r\n\r\n";
    text += kLockEnd;
    text += when;
  }
  return text;
}

TLaunchPlan RunCommand(const TUserBase1C& node, const TBaseLaunch& base, uint8_t mode,
                       const TLaunchContext& context) {
  return TBuilder(node, base, mode, context).Build();
}

}  // namespace talvenor::launcher
