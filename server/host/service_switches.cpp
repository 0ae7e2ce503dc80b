#include "server/host/service_switches.h"

#include "common/text.h"
#include "platform/service_control.h"

namespace talvenor {

namespace {

// "If the service exists and can be stopped, remove it."
void RemoveIfStoppable(const platform::TServiceControl& svc) {
  if (svc.ServiceExists() && svc.HaltService()) svc.RemoveService();
}

}  // namespace

bool HandleServiceSwitches(const std::vector<std::string>& args,
                           const platform::TServiceControl& svc) {
  for (const std::string& arg : args) {
    const std::string a = LowerCase(arg);
    if (a == "-installserver") {
      RemoveIfStoppable(svc);
      if (svc.InstallService()) svc.LaunchService();
      return true;
    }
    if (a == "-deleteserver") {
      RemoveIfStoppable(svc);
      return true;
    }
    if (a == "-stopserver") {
      svc.HaltService();
      return true;
    }
    if (a == "-runserver") {
      svc.LaunchService();
      return true;
    }
  }
  return false;
}

}  // namespace talvenor
