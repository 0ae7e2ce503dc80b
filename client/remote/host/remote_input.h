#pragma once
// The mouse and keyboard input that viewers send, carried out on the shared desktop. It
// remembers which keys and buttons each viewer holds down, so that whatever a viewer leaves
// held when it goes (by its own close or because its connection vanished) is released,
// and it sends Shift, Ctrl and Alt only when their remembered state changes.
//
// Not thread-safe; the host calls it under its module lock.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "client/remote/host/desktop_device.h"

namespace talvenor::remote {

class TRemoteInput {
 public:
  using TLog = std::function<void(const std::string&)>;
  TRemoteInput(IDesktopDevice& device, TLog log);

  // Positions are relative to the captured area at `origin` (virtual desktop).
  void SetOrigin(int x, int y) {
    origin_x_ = x;
    origin_y_ = y;
  }
  // The virtual desktop position of the last move, for the cursor's "U".
  void MouseMove(const std::string& user, int x, int y);
  void MouseButton(const std::string& user, TMouseButton button, bool down, int x, int y);
  // Windows wheel units: 120 a notch, positive away from the user.
  void MouseWheel(const std::string& user, int delta);
  int LastX() const { return last_x_; }
  int LastY() const { return last_y_; }

  void KeyDown(const std::string& user, uint16_t vk);
  void KeyUp(const std::string& user, uint16_t vk);
  // Typed text ("p"); `fallback_vk` ("k") is pressed for a character nothing can type.
  void TypeText(const std::string& user, const std::u32string& text, uint16_t fallback_vk);
  // A Windows key together with another key ("lw", "rw").
  void WinCombo(const std::string& user, bool right, uint16_t vk);
  // Alt+Tab and its variants ("AT", "SAT", "CAT", "SCAT"), the Windows keys ("WIN", "RWIN"),
  // Ctrl+C ("COPY") and Ctrl+Alt+Del ("CAD"). False for any other name.
  bool Special(const std::string& user, const std::string& name);

  // Releases whatever `user` holds down.
  void ReleaseUser(const std::string& user);
  // Releases everything any viewer holds, and gives back borrowed keys.
  void ReleaseAll();

 private:
  struct THeld {
    std::set<uint16_t> Keys;
    std::set<TMouseButton> Buttons;
    int WheelRest = 0;
  };
  // A key press or release that keeps the remembered modifier state; false when the press
  // or release changed nothing and was not sent.
  bool SendKey(uint16_t vk, bool down);
  // Lets go of the remembered Shift, Ctrl and Alt for a combination, and takes them back.
  void LiftModifiers();
  void RestoreModifiers();
  void Tap(uint16_t vk);

  IDesktopDevice& device_;
  TLog log_;
  int origin_x_ = 0, origin_y_ = 0;
  int last_x_ = 0, last_y_ = 0;
  bool shift_ = false, ctrl_ = false, alt_ = false;
  bool lifted_shift_ = false, lifted_ctrl_ = false, lifted_alt_ = false;
  std::map<std::string, THeld> held_;  // by upper-cased user name
};

}  // namespace talvenor::remote
