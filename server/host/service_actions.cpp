#include "server/host/service_actions.h"

namespace talvenor {

namespace {

// Single quotes only where the shell would otherwise split or expand the word.
std::string ShellWord(const std::string& s) {
  const bool plain = !s.empty() && s.find_first_not_of(
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "abcdefghijklmnopqrstuvwxyz"
                                       "0123456789_./-+=:,@%") == std::string::npos;
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

const char* Switch(TServiceAction action) {
  switch (action) {
    case TServiceAction::Install: return "-installserver";
    case TServiceAction::Remove: return "-deleteserver";
    case TServiceAction::Launch: return "-runserver";
    case TServiceAction::Halt: return "-stopserver";
  }
  return "";
}

const char* FailureText(TServiceAction action) {
  switch (action) {
    case TServiceAction::Install: return "Ошибка установки сервиса";
    case TServiceAction::Remove: return "Ошибка удаления сервиса";
    case TServiceAction::Launch: return "Ошибка запуска сервиса";
    case TServiceAction::Halt: return "Ошибка остановки сервиса";
  }
  return "";
}

}  // namespace

std::string RootCommand(const platform::TServiceConfig& config, TServiceAction action) {
  return "sudo " + ShellWord(config.Program.string()) + " --home " +
         ShellWord(config.Home.string()) + " " + Switch(action);
}

TServiceOutcome RunServiceAction(const platform::TServiceControl& service, TServiceAction action) {
  platform::TServiceFailure why = platform::TServiceFailure::None;
  TServiceOutcome out;
  switch (action) {
    case TServiceAction::Install: out.Ok = service.InstallService(&why); break;
    case TServiceAction::Remove: out.Ok = service.RemoveService(&why); break;
    case TServiceAction::Launch: out.Ok = service.LaunchService(&why); break;
    case TServiceAction::Halt: out.Ok = service.HaltService(&why); break;
  }
  if (out.Ok) {
    if (action == TServiceAction::Install) out.Text = "Сервис установлен";
    if (action == TServiceAction::Remove) out.Text = "Сервис удален";
  }
  out.Status = service.QueryStatus();
  if (out.Ok) return out;
  out.Text = FailureText(action);
  if (why == platform::TServiceFailure::Denied) {
    out.Text +=
        "\r\n\r\nНедостаточно прав для управления системной службой. "
        "Выполните в терминале от имени администратора:\r\n" +
        RootCommand(service.Config(), action);
  } else if ((action == TServiceAction::Launch || action == TServiceAction::Halt) && out.Status &&
             !out.Status->Exists) {
    out.Text += "\r\n\r\nСервис не установлен.";
  }
  return out;
}

}  // namespace talvenor
