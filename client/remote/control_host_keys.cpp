#include "client/remote/control_host_keys.h"

#include "client/remote/desktop/vk_codes.h"

namespace talvenor::remote {

TKeyVerdict TSessionKeys::Down(uint16_t key, uint8_t shift, bool control, bool grabbed) {
  TKeyVerdict v;
  if (key == vk::kLWin) lwin_ = true;
  if (key == vk::kRWin) rwin_ = true;
  const bool ctrl = vk::IsControl(key), alt = vk::IsAlt(key);
  if (ctrl || alt) {
    if (!ctrl_ && !alt_) chord_ = spoiled_ = false;
    (ctrl ? ctrl_ : alt_) = true;
    if (ctrl_ && alt_) chord_ = true;
  } else {
    spoiled_ = true;
  }
  if (WinDown() && (key == 'W' || key == 'S')) {
    v.Command = key == 'W' ? TSessionCommand::ToggleNaturalFullScreen
                              : TSessionCommand::ScaledView;
    return v;
  }
  if (!control) return v;
  if (grabbed && key == vk::kTab && alt_ && !ctrl_) {
    v.Special = (shift & vk::ssShift) ? "SAT" : "AT";
    return v;
  }
  v.Send = true;
  return v;
}

TKeyVerdict TSessionKeys::Up(uint16_t key, bool control) {
  TKeyVerdict v;
  if (WinDown() && (key == 'W' || key == 'S')) return v;
  if (key == vk::kLWin) lwin_ = false;
  if (key == vk::kRWin) rwin_ = false;
  const bool ctrl = vk::IsControl(key), alt = vk::IsAlt(key);
  if (ctrl || alt) {
    if (chord_ && !spoiled_) v.EndGrab = true;
    spoiled_ = true;  // the second key's release ends nothing more
    (ctrl ? ctrl_ : alt_) = false;
    if (!ctrl_ && !alt_) chord_ = false;
  }
  v.Send = control;
  return v;
}

void TSessionKeys::Reset() {
  *this = TSessionKeys();
}

}  // namespace talvenor::remote
