#include "server/store/login_rules.h"

#include "server/store/engine_error.h"

namespace talvenor::store {

std::string LoginFaultReason(TLoginFault fault) {
  switch (fault) {
    case TLoginFault::TooLong: return "длиннее " + std::to_string(kLoginMaxLength) + " знаков";
    case TLoginFault::ControlCharacter: return "управляющий символ";
    case TLoginFault::NotUtf8: return "не текст UTF-8";
  }
  return "неизвестная ошибка";
}

std::string LoginFaultText(TLoginFault fault) {
  return "Недопустимый логин: " + LoginFaultReason(fault) + ".";
}

void CheckLoginForm(std::string_view login) {
  if (const auto fault = LoginFault(login)) throw TEngineError(LoginFaultText(*fault));
}

}  // namespace talvenor::store
