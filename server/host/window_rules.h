#pragma once
// The rules by which the server settings window enables its controls and words its state,
// apart from Qt so that they are checked as a table.

#include <cstdint>
#include <optional>
#include <string>

namespace talvenor {

namespace platform {
struct TServiceStatus;
}

// What the window knows when it updates its controls.
struct TWindowFacts {
  int32_t RunType = 0;      // 0 as application, 1 as service
  std::string ServiceWord;  // what the service state label shows
  bool ServiceExists = false;
  bool Listening = false;  // this program's own listener
  bool UsePing = false;
  bool Busy = false;  // a service operation is under way
};

struct TWindowControls {
  bool Running = false;
  bool Start = false;
  bool Stop = false;
  bool RunType = false;
  bool Install = false;
  bool Remove = false;
  // The store kind, "Создать БД", every store edit, the check boxes and the port.
  bool Settings = false;
  bool PingInterval = false;

  bool operator==(const TWindowControls&) const = default;
};

TWindowControls UpdateControls(const TWindowFacts& facts);

// The status bar as application: "Запущен. Порт [11064]" or "Остановлен".
std::string ApplicationStatus(bool listening, uint16_t port);

// The service state label after a query: its state word, "Ошибка получения статуса" when
// the service manager could not be asked, empty when the service is not installed.
std::string ServiceLabel(const std::optional<platform::TServiceStatus>& status);

}  // namespace talvenor
