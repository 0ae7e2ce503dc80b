#pragma once
// What a remote-control window does with each key of its keyboard, before the link maps it
// for the host:
// - Win+W and Win+S (either Windows key held) change the view and never reach the host;
// - in view-only mode nothing is sent;
// - while the keyboard is grabbed, Ctrl and Alt pressed together and let go with no other
//   key between end the grab (their key-ups still go to the host, so nothing stays held
//   there), and Alt+Tab, which the link's mapping keeps for the local desktop, goes to the
//   host as its special key.
//
// Plain state, no window: TfrmControlHost feeds it and acts on the verdicts.

#include <cstdint>
#include <string>

namespace talvenor::remote {

enum class TSessionCommand { None, ToggleNaturalFullScreen, ScaledView };

struct TKeyVerdict {
  bool Send = false;                // pass the key to the link
  std::string Special;              // send this special key ("AT", "SAT") instead
  TSessionCommand Command = TSessionCommand::None;
  bool EndGrab = false;
};

class TSessionKeys {
 public:
  // `control`: the link may send input (not view only); `grabbed`: the window holds the
  // keyboard; `shift`: vk::TShiftState of the event.
  TKeyVerdict Down(uint16_t key, uint8_t shift, bool control, bool grabbed);
  TKeyVerdict Up(uint16_t key, bool control);
  // The window was deactivated: the held keys are the link's to let go.
  void Reset();
  bool WinDown() const { return lwin_ || rwin_; }

 private:
  bool lwin_ = false, rwin_ = false;
  bool ctrl_ = false, alt_ = false;
  // Ctrl and Alt have been held together since neither was, and nothing else was pressed.
  bool chord_ = false, spoiled_ = false;
};

}  // namespace talvenor::remote
