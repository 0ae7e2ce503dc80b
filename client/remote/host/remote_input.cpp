#include "client/remote/host/remote_input.h"

#include "client/remote/desktop/vk_codes.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

constexpr int kWheelDelta = 120;

// The remembered flag a modifier key stands for, or null.
bool* Flag(uint16_t vk, bool& shift, bool& ctrl, bool& alt) {
  if (vk::IsShift(vk)) return &shift;
  if (vk::IsControl(vk)) return &ctrl;
  if (vk::IsAlt(vk)) return &alt;
  return nullptr;
}

}  // namespace

TRemoteInput::TRemoteInput(IDesktopDevice& device, TLog log)
    : device_(device), log_(std::move(log)) {}

void TRemoteInput::MouseMove(const std::string&, int x, int y) {
  last_x_ = origin_x_ + x;
  last_y_ = origin_y_ + y;
  device_.MovePointer(last_x_, last_y_);
}

void TRemoteInput::MouseButton(const std::string& user, TMouseButton button, bool down, int x,
                               int y) {
  MouseMove(user, x, y);
  THeld& h = held_[UpperCase(user)];
  if (down) {
    h.Buttons.insert(button);
  } else {
    h.Buttons.erase(button);
  }
  device_.Button(button, down);
}

void TRemoteInput::MouseWheel(const std::string& user, int delta) {
  THeld& h = held_[UpperCase(user)];
  // Fine-grained wheels send less than a notch at a time; the rest waits for more.
  h.WheelRest += delta;
  const int notches = h.WheelRest / kWheelDelta;
  h.WheelRest -= notches * kWheelDelta;
  if (notches != 0) device_.Wheel(notches);
}

bool TRemoteInput::SendKey(uint16_t vk, bool down) {
  if (bool* flag = Flag(vk, shift_, ctrl_, alt_)) {
    if (*flag == down) return false;
    *flag = down;
  }
  device_.Key(vk, down);
  return true;
}

void TRemoteInput::KeyDown(const std::string& user, uint16_t vk) {
  if (SendKey(vk, true)) held_[UpperCase(user)].Keys.insert(vk);
}

void TRemoteInput::KeyUp(const std::string& user, uint16_t vk) {
  held_[UpperCase(user)].Keys.erase(vk);
  SendKey(vk, false);
}

void TRemoteInput::Tap(uint16_t vk) {
  device_.Key(vk, true);
  device_.Key(vk, false);
}

void TRemoteInput::LiftModifiers() {
  lifted_shift_ = shift_;
  lifted_ctrl_ = ctrl_;
  lifted_alt_ = alt_;
  if (shift_) SendKey(vk::kShift, false);
  if (ctrl_) SendKey(vk::kControl, false);
  if (alt_) SendKey(vk::kMenu, false);
}

void TRemoteInput::RestoreModifiers() {
  if (lifted_shift_) SendKey(vk::kShift, true);
  if (lifted_ctrl_) SendKey(vk::kControl, true);
  if (lifted_alt_) SendKey(vk::kMenu, true);
  lifted_shift_ = lifted_ctrl_ = lifted_alt_ = false;
}

void TRemoteInput::TypeText(const std::string&, const std::u32string& text, uint16_t fallback_vk) {
  // The characters come with their own shift state; held Ctrl and Alt would turn them into
  // shortcuts.
  const bool ctrl = ctrl_, alt = alt_;
  if (ctrl) SendKey(vk::kControl, false);
  if (alt) SendKey(vk::kMenu, false);
  for (char32_t ch : text) {
    if (device_.TypeChar(ch)) continue;
    const bool unusable = fallback_vk == 0 || vk::IsModifier(fallback_vk) ||
                          fallback_vk == vk::kCapital || fallback_vk == vk::kNumLock;
    if (!unusable) Tap(fallback_vk);
  }
  if (ctrl) SendKey(vk::kControl, true);
  if (alt) SendKey(vk::kMenu, true);
}

void TRemoteInput::WinCombo(const std::string&, bool right, uint16_t vk) {
  const uint16_t win = right ? vk::kRWin : vk::kLWin;
  LiftModifiers();
  device_.Key(win, true);
  Tap(vk);
  device_.Key(win, false);
  RestoreModifiers();
}

bool TRemoteInput::Special(const std::string& user, const std::string& name) {
  auto combo = [&](bool shift, bool ctrl) {
    LiftModifiers();
    if (shift) device_.Key(vk::kShift, true);
    if (ctrl) device_.Key(vk::kControl, true);
    device_.Key(vk::kMenu, true);
    Tap(vk::kTab);
    device_.Key(vk::kMenu, false);
    if (ctrl) device_.Key(vk::kControl, false);
    if (shift) device_.Key(vk::kShift, false);
    RestoreModifiers();
  };
  if (name == "AT") {
    combo(false, false);
  } else if (name == "SAT") {
    combo(true, false);
  } else if (name == "CAT") {
    combo(false, true);
  } else if (name == "SCAT") {
    combo(true, true);
  } else if (name == "WIN" || name == "RWIN") {
    LiftModifiers();
    Tap(name == "WIN" ? vk::kLWin : vk::kRWin);
    RestoreModifiers();
  } else if (name == "COPY") {
    LiftModifiers();
    device_.Key(vk::kControl, true);
    Tap(vk::kC);
    device_.Key(vk::kControl, false);
    RestoreModifiers();
  } else if (name == "CAD") {
    // No secure attention sequence exists for a program of the user's X session; the key
    // combination goes to the desktop, whose own binding for it (a log-out or task dialog)
    // is the nearest thing.
    if (log_) log_("Emulating CtrlAltDel as \"" + device_.UserName() + "\" user ...");
    LiftModifiers();
    device_.Key(vk::kControl, true);
    device_.Key(vk::kMenu, true);
    Tap(vk::kDelete);
    device_.Key(vk::kMenu, false);
    device_.Key(vk::kControl, false);
    RestoreModifiers();
  } else {
    return false;
  }
  (void)user;
  return true;
}

void TRemoteInput::ReleaseUser(const std::string& user) {
  const auto it = held_.find(UpperCase(user));
  if (it == held_.end()) return;
  const THeld h = std::move(it->second);
  held_.erase(it);
  for (TMouseButton b : h.Buttons) device_.Button(b, false);
  for (uint16_t vk : h.Keys) SendKey(vk, false);
}

void TRemoteInput::ReleaseAll() {
  while (!held_.empty()) {
    const std::string user = held_.begin()->first;
    ReleaseUser(user);
  }
  // Modifiers remembered as down by a viewer no longer known.
  if (shift_) SendKey(vk::kShift, false);
  if (ctrl_) SendKey(vk::kControl, false);
  if (alt_) SendKey(vk::kMenu, false);
  device_.ResetKeyboard();
}

}  // namespace talvenor::remote
