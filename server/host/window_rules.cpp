#include "server/host/window_rules.h"

#include "platform/service_control.h"

namespace talvenor {

TWindowControls UpdateControls(const TWindowFacts& f) {
  TWindowControls c;
  c.Running =
      f.RunType == 1 ? (f.ServiceWord == "Запущен" || f.ServiceWord == "Запускается") : f.Listening;
  if (f.Busy) return c;  // nothing may be pressed until the service manager has answered
  c.Start = !c.Running;
  c.Stop = c.Running;
  c.RunType = !c.Running;
  c.Install = !c.Running && !f.ServiceExists;
  c.Remove = !c.Running && f.ServiceExists;
  c.Settings = !c.Running;
  c.PingInterval = !c.Running && f.UsePing;
  return c;
}

std::string ApplicationStatus(bool listening, uint16_t port) {
  return listening ? "Запущен. Порт [" + std::to_string(port) + "]" : "Остановлен";
}

std::string ServiceLabel(const std::optional<platform::TServiceStatus>& status) {
  if (!status) return "Ошибка получения статуса";
  // A service that is gone shows nothing: the word it had last would keep a window set to
  // run it as a service looking "running" for good.
  return status->Exists ? status->Word : std::string();
}

}  // namespace talvenor
