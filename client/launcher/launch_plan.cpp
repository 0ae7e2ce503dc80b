#include "client/launcher/launch_plan.h"

namespace talvenor::launcher {

std::vector<std::string> MaskedArguments(const TLaunchPlan& plan) {
  std::vector<std::string> out = plan.Arguments;
  if (plan.PasswordArgument >= 0 && static_cast<size_t>(plan.PasswordArgument) < out.size())
    out[static_cast<size_t>(plan.PasswordArgument)] = "/P********";
  return out;
}

const char* ActionWord(TLaunchAction action) {
  switch (action) {
    case TLaunchAction::Nothing: return "nothing";
    case TLaunchAction::Start: return "start";
    case TLaunchAction::Open: return "open";
    case TLaunchAction::Refused: return "refused";
  }
  return "";
}

}  // namespace talvenor::launcher
