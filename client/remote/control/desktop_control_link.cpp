#include "client/remote/control/desktop_control_link.h"

#include <stdexcept>

#include "client/remote/control/desktop_control.h"

namespace talvenor::remote {

std::shared_ptr<TPDesktopControl> TAbsPDesktopControlUI::Module() const {
  std::lock_guard lock(link_mu_);
  return module_.lock();
}

void TAbsPDesktopControlUI::SetModule(const std::shared_ptr<TPDesktopControl>& module) {
  std::shared_ptr<TPDesktopControl> old;
  std::string user;
  {
    std::lock_guard lock(link_mu_);
    old = module_.lock();
    if (old == module) return;
    if (module && user_.empty())
      throw std::runtime_error("Set \"UserName\" before linking to PDesktopControl");
    user = user_;
    module_ = module;
  }
  if (old) old->UnregisterUI(user, this);
  if (module) module->RegisterUI(user, shared_from_this());
}

std::string TAbsPDesktopControlUI::UserName() const {
  std::lock_guard lock(link_mu_);
  return user_;
}

void TAbsPDesktopControlUI::SetUserName(const std::string& user) {
  std::shared_ptr<TPDesktopControl> module;
  std::string old;
  {
    std::lock_guard lock(link_mu_);
    if (user == user_) return;
    module = module_.lock();
    if (module && user.empty())
      throw std::runtime_error("Can not clear \"UserName\" while linked to PDesktopControl");
    old = user_;
    user_ = user;
  }
  if (!module) return;
  module->UnregisterUI(old, this);
  module->RegisterUI(user, shared_from_this());
}

void TAbsPDesktopControlUI::Unregistered() {
  std::lock_guard lock(link_mu_);
  module_.reset();
}

void TAbsPDesktopControlUI::EndUse() {
  if (--uses_ == 0 && cleared_.exchange(false)) Call_LogOut();
}

void TAbsPDesktopControlUI::Open() {
  if (const auto m = Module()) m->Open(UserName());
}

void TAbsPDesktopControlUI::Close() {
  if (const auto m = Module()) m->Close(UserName());
}

bool TAbsPDesktopControlUI::CloseAndClear() {
  const auto m = Module();
  const std::string user = UserName();
  if (m) {
    m->Close(user);
    m->UnregisterUI(user, this);
    Unregistered();
  }
  if (uses_.load() > 0) {
    cleared_ = true;
    return false;
  }
  return true;
}

void TAbsPDesktopControlUI::SendMouseDown(int x, int y, uint8_t shift, TMouseButton button) {
  if (const auto m = Module()) m->SendMouseDown(UserName(), x, y, shift, button);
}

void TAbsPDesktopControlUI::SendMouseUp(int x, int y, uint8_t shift, TMouseButton button) {
  if (const auto m = Module()) m->SendMouseUp(UserName(), x, y, shift, button);
}

void TAbsPDesktopControlUI::SendMouseMove(int x, int y, uint8_t shift) {
  if (const auto m = Module()) m->SendMouseMove(UserName(), x, y, shift);
}

void TAbsPDesktopControlUI::SendMouseWheel(int wheel, uint8_t shift) {
  if (const auto m = Module()) m->SendMouseWheel(UserName(), wheel, shift);
}

void TAbsPDesktopControlUI::SendKeyDown(uint16_t key, uint8_t shift, char32_t ch) {
  if (const auto m = Module()) m->SendKeyDown(UserName(), MapKeys(), key, shift, ch);
}

void TAbsPDesktopControlUI::SendKeyUp(uint16_t key, uint8_t shift, char32_t ch) {
  if (const auto m = Module()) m->SendKeyUp(UserName(), MapKeys(), key, shift, ch);
}

void TAbsPDesktopControlUI::ControlStart() {
  if (const auto m = Module()) m->ControlStart(UserName());
}

void TAbsPDesktopControlUI::ControlStop() {
  if (const auto m = Module()) m->ControlStop(UserName());
}

void TAbsPDesktopControlUI::Send_SpecialKey(const std::string& key) {
  if (const auto m = Module()) m->Send_SpecialKey(UserName(), key);
}

void TAbsPDesktopControlUI::ChgDesktop_Begin() {
  if (const auto m = Module()) m->ChgDesktop_Begin();
}

void TAbsPDesktopControlUI::ChgDesktop_End() {
  if (const auto m = Module()) m->ChgDesktop_End(UserName());
}

void TAbsPDesktopControlUI::ChgDesktop_ColorLimit(TrdColorLimit v) {
  if (const auto m = Module()) m->ChgDesktop_ColorLimit(UserName(), v);
}

void TAbsPDesktopControlUI::ChgDesktop_ColorLowLimit(TrdLowColorLimit v) {
  if (const auto m = Module()) m->ChgDesktop_ColorLowLimit(UserName(), v);
}

void TAbsPDesktopControlUI::ChgDesktop_FrameRate(TrdFrameRate v) {
  if (const auto m = Module()) m->ChgDesktop_FrameRate(UserName(), v);
}

void TAbsPDesktopControlUI::ChgDesktop_CaptureLayeredWindows(bool v) {
  if (const auto m = Module()) m->ChgDesktop_CaptureLayeredWindows(UserName(), v);
}

}  // namespace talvenor::remote
