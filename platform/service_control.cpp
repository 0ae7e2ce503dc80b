#include "platform/service_control.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace talvenor::platform {

namespace fs = std::filesystem;

namespace {

// Values in ExecStart are quoted the way systemd unquotes them.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // systemd expands %-specifiers even inside quotes
    out += c;
  }
  return out + "\"";
}

// systemctl's exit code when the service manager refused the caller (the LSB code for
// "insufficient privilege").
constexpr int kExitNoPermission = 4;

// systemctl's exit code; -1 when it could not be run.
int Systemctl(std::initializer_list<std::string> args, std::string* output = nullptr) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args);
  TProcessResult r = RunProgram(argv);
  if (output) *output = std::move(r.Output);
  return r.ExitCode;
}

// Collects why an operation failed. A polkit refusal ("Interactive authentication
// required") ends systemctl with the generic code 1, so for a user other than root a
// generic failure counts as a refusal too.
class TWhy {
 public:
  explicit TWhy(TServiceFailure* out) : out_(out) {
    if (out_) *out_ = TServiceFailure::None;
  }
  int Note(int code) {
    if (code == kExitNoPermission || (code == 1 && geteuid() != 0)) denied_ = true;
    return code;
  }
  void Refused() { denied_ = true; }
  bool Result(bool ok) {
    if (out_ && !ok) *out_ = denied_ ? TServiceFailure::Denied : TServiceFailure::Failed;
    return ok;
  }

 private:
  TServiceFailure* out_;
  bool denied_ = false;
};

// The unit folder refuses this user (root passes every permission check but a read-only
// file system).
bool FolderRefused(const fs::path& dir) {
  return access(dir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM || errno == EROFS);
}

// "ActiveState=active\nSubState=running\n" and the like.
std::string Property(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return {};
}

}  // namespace

std::string TServiceControl::UnitText() const {
  std::string home = config_.Home.string();
  std::ostringstream u;
  u << "[Unit]\n"
    << "Description=" << config_.Description << "\n"
    << "After=network-online.target\n"
    << "Wants=network-online.target\n\n"
    << "[Service]\n"
    << "Type=notify\n"
    << "ExecStart=" << Quote(config_.Program.string()) << " --service --home " << Quote(home)
    << (config_.ConfigFile.empty() ? "" : " --config " + Quote(config_.ConfigFile.string()))
    << "\n"
    << "WorkingDirectory=" << Quote(home) << "\n"
    << "Restart=on-failure\n"
    << "RestartSec=5\n"
    // Raw sockets for the ping of the IB database servers; nothing more than the server needs.
    << "AmbientCapabilities=CAP_NET_RAW\n"
    << "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_BIND_SERVICE\n"
    << "NoNewPrivileges=yes\n"
    << "ProtectSystem=full\n"
    << "PrivateTmp=yes\n\n"
    << "[Install]\n"
    << "WantedBy=multi-user.target\n";
  return u.str();
}

bool TServiceControl::ServiceExists() const {
  std::string out;
  if (Systemctl({"show", "--property=LoadState", config_.Unit}, &out) != 0) return false;
  const std::string state = Property(out, "LoadState");
  return !state.empty() && state != "not-found";
}

bool TServiceControl::InstallService(TServiceFailure* why) const {
  TWhy w(why);
  if (config_.Packaged) return w.Result(w.Note(Systemctl({"enable", config_.Unit})) == 0);
  if (ServiceExists()) return true;
  std::error_code ec;
  fs::create_directories(config_.UnitDir, ec);
  if (FolderRefused(config_.UnitDir)) {
    w.Refused();
    return w.Result(false);
  }
  {
    std::ofstream f(UnitPath(), std::ios::binary | std::ios::trunc);
    f << UnitText();
    if (!f.flush()) return w.Result(false);
  }
  w.Note(Systemctl({"daemon-reload"}));
  w.Note(Systemctl({"enable", config_.Unit}));
  return w.Result(ServiceExists());
}

bool TServiceControl::RemoveService(TServiceFailure* why) const {
  TWhy w(why);
  if (!ServiceExists()) return true;
  w.Note(Systemctl({"stop", config_.Unit}));
  const int disabled = w.Note(Systemctl({"disable", config_.Unit}));
  if (config_.Packaged) return w.Result(disabled == 0);
  if (FolderRefused(config_.UnitDir)) w.Refused();
  std::error_code ec;
  fs::remove(UnitPath(), ec);
  w.Note(Systemctl({"daemon-reload"}));
  return w.Result(!ServiceExists());
}

bool TServiceControl::LaunchService(TServiceFailure* why) const {
  TWhy w(why);
  return w.Result(w.Note(Systemctl({"start", "--no-block", config_.Unit})) == 0);
}

bool TServiceControl::HaltService(TServiceFailure* why) const {
  TWhy w(why);
  // systemctl waits for the stop job to finish, so no polling of wait hints is needed.
  w.Note(Systemctl({"stop", config_.Unit}));
  const auto state = ServiceState();
  return w.Result(state && *state == "Остановлен");
}

std::optional<std::string> TServiceControl::ServiceState() const {
  const auto status = QueryStatus();
  if (!status || status->Word.empty()) return std::nullopt;
  return status->Word;
}

std::optional<TServiceStatus> TServiceControl::QueryStatus() const {
  std::string out;
  if (Systemctl({"show", "--property=LoadState", "--property=ActiveState", "--property=SubState",
                 config_.Unit},
                &out) != 0)
    return std::nullopt;
  const std::string load = Property(out, "LoadState");
  if (load.empty()) return std::nullopt;
  TServiceStatus status;
  if (load == "not-found") return status;
  status.Exists = true;
  status.Word = StateWord(Property(out, "ActiveState"), Property(out, "SubState"));
  return status;
}

std::string TServiceControl::StateWord(const std::string& active, const std::string& sub) {
  // The words are those of the service manager's states 1 to 5; systemd has no paused
  // services, so "Установка паузы" and "Пауза" never occur.
  if (active == "active") return sub == "reload" ? "Перезапускается" : "Запущен";
  if (active == "reloading") return "Перезапускается";
  if (active == "activating") return sub == "auto-restart" ? "Перезапускается" : "Запускается";
  if (active == "deactivating") return "Останавливается";
  if (active == "inactive" || active == "failed") return "Остановлен";
  return {};
}

}  // namespace talvenor::platform
