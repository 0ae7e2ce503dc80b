#pragma once
// The server's system service, kept as a systemd unit. The operations mirror what the
// server's command-line switches and settings window ask of the service manager; each one
// calls `systemctl` with an argument vector.

#include <filesystem>
#include <optional>
#include <string>

namespace talvenor::platform {

// Why an operation failed. Denied: the service manager or the unit folder refused this
// user; the operation needs root (or a polkit grant).
enum class TServiceFailure { None, Failed, Denied };

// What one query of the service manager found.
struct TServiceStatus {
  bool Exists = false;  // systemd knows the unit
  std::string Word;     // the state word ("Запущен", ...); empty when the unit is unknown
};

struct TServiceConfig {
  std::string Unit = "talvenor-server.service";
  std::string Description = "Служба Talvenor Control";
  std::filesystem::path Program;  // the server program file
  std::filesystem::path Home;     // its home folder, passed as --home
  std::filesystem::path ConfigFile;  // passed as --config when not empty
  std::filesystem::path UnitDir = "/etc/systemd/system";
  // The unit came with the installed package: installing enables it and removing disables
  // it, and its file is never written or deleted here.
  bool Packaged = false;
};

class TServiceControl {
 public:
  explicit TServiceControl(TServiceConfig config) : config_(std::move(config)) {}

  // systemd knows the unit (its file is loaded).
  bool ServiceExists() const;
  // Each operation below may say in `why` what made it fail. They wait for systemctl, which
  // may ask a polkit agent for a password: call them off a user-interface thread.
  // Writes and enables the unit unless it exists (a packaged unit: enables it). True when it
  // exists afterwards.
  bool InstallService(TServiceFailure* why = nullptr) const;
  // Stops, disables and deletes the unit if it exists. True when it is gone afterwards (a
  // packaged unit is stopped and disabled, and true when it was disabled).
  bool RemoveService(TServiceFailure* why = nullptr) const;
  // Starts the unit. True when systemd accepted the start.
  bool LaunchService(TServiceFailure* why = nullptr) const;
  // Stops the unit and waits for it. True when it is stopped at the end.
  bool HaltService(TServiceFailure* why = nullptr) const;
  // The state as the settings window shows it ("Запущен", "Остановлен", ...); nothing when
  // the state cannot be read or the unit is unknown.
  std::optional<std::string> ServiceState() const;
  // Existence and state in one call; nothing when systemctl cannot be asked at all.
  std::optional<TServiceStatus> QueryStatus() const;

  // The unit file's text for this configuration.
  std::string UnitText() const;
  std::filesystem::path UnitPath() const { return config_.UnitDir / config_.Unit; }
  const TServiceConfig& Config() const { return config_; }

  // The state word for systemd's active and sub state; empty when none applies.
  static std::string StateWord(const std::string& active, const std::string& sub);

 private:
  TServiceConfig config_;
};

}  // namespace talvenor::platform
