#include "platform/service_control.h"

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

bool Systemctl(std::initializer_list<std::string> args, std::string* output = nullptr) {
  std::vector<std::string> argv{"systemctl"};
  argv.insert(argv.end(), args);
  TProcessResult r = RunProgram(argv);
  if (output) *output = std::move(r.Output);
  return r.ExitCode == 0;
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
  if (!Systemctl({"show", "--property=LoadState", config_.Unit}, &out)) return false;
  const std::string state = Property(out, "LoadState");
  return !state.empty() && state != "not-found";
}

bool TServiceControl::InstallService() const {
  if (ServiceExists()) return true;
  std::error_code ec;
  fs::create_directories(config_.UnitDir, ec);
  {
    std::ofstream f(UnitPath(), std::ios::binary | std::ios::trunc);
    f << UnitText();
    if (!f.flush()) return false;
  }
  Systemctl({"daemon-reload"});
  Systemctl({"enable", config_.Unit});
  return ServiceExists();
}

bool TServiceControl::RemoveService() const {
  if (!ServiceExists()) return true;
  Systemctl({"stop", config_.Unit});
  Systemctl({"disable", config_.Unit});
  std::error_code ec;
  fs::remove(UnitPath(), ec);
  Systemctl({"daemon-reload"});
  return !ServiceExists();
}

bool TServiceControl::LaunchService() const {
  return Systemctl({"start", "--no-block", config_.Unit});
}

bool TServiceControl::HaltService() const {
  // systemctl waits for the stop job to finish, so no polling of wait hints is needed.
  Systemctl({"stop", config_.Unit});
  const auto state = ServiceState();
  return state && *state == "Остановлен";
}

std::optional<std::string> TServiceControl::ServiceState() const {
  std::string out;
  if (!Systemctl({"show", "--property=LoadState", "--property=ActiveState", "--property=SubState",
                  config_.Unit},
                 &out))
    return std::nullopt;
  const std::string load = Property(out, "LoadState");
  if (load.empty() || load == "not-found") return std::nullopt;
  std::string word = StateWord(Property(out, "ActiveState"), Property(out, "SubState"));
  if (word.empty()) return std::nullopt;
  return word;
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
