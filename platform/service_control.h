#pragma once
// The server's system service, kept as a systemd unit. The operations mirror what the
// server's command-line switches and settings window ask of the service manager; each one
// calls `systemctl` with an argument vector.

#include <filesystem>
#include <optional>
#include <string>

namespace talvenor::platform {

struct TServiceConfig {
  std::string Unit = "talvenor-server.service";
  std::string Description = "Служба Talvenor Control";
  std::filesystem::path Program;  // the server program file
  std::filesystem::path Home;     // its home folder, passed as --home
  std::filesystem::path UnitDir = "/etc/systemd/system";
};

class TServiceControl {
 public:
  explicit TServiceControl(TServiceConfig config) : config_(std::move(config)) {}

  // systemd knows the unit (its file is loaded).
  bool ServiceExists() const;
  // Writes and enables the unit unless it exists. True when it exists afterwards.
  bool InstallService() const;
  // Stops, disables and deletes the unit if it exists. True when it is gone afterwards.
  bool RemoveService() const;
  // Starts the unit. True when systemd accepted the start.
  bool LaunchService() const;
  // Stops the unit and waits for it. True when it is stopped at the end.
  bool HaltService() const;
  // The state as the settings window shows it ("Запущен", "Остановлен", ...); nothing when
  // the state cannot be read or the unit is unknown.
  std::optional<std::string> ServiceState() const;

  // The unit file's text for this configuration.
  std::string UnitText() const;
  std::filesystem::path UnitPath() const { return config_.UnitDir / config_.Unit; }

  // The state word for systemd's active and sub state; empty when none applies.
  static std::string StateWord(const std::string& active, const std::string& sub);

 private:
  TServiceConfig config_;
};

}  // namespace talvenor::platform
