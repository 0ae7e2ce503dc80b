#pragma once
// One viewed desktop's link to the desktop control module: what the module tells it about
// that host (opened, closed, a frame, logged out, an error, a settings message) and the
// operations a window calls for that host. The window-side link (TPDesktopControlUI, in
// client/remote/control/ui) builds on this one.
//
// Threads: notices run on the portal client's receive strand; the operations may be called
// from any thread. A link is a shared object; the module holds the registered ones.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/desktop/mouse_button.h"

namespace talvenor::remote {

class TPDesktopControl;

// Settings messages for links (NotifyUI).
enum TDesktopUIMessage : int {
  uiSmoothScaleOff = 0,
  uiSmoothScaleOn = 1,
  uiExactCursorOff = 10,
  uiExactCursorOn = 11,
  uiNoControl = 20,
  uiManualControl = 21,
  uiAutoControl = 22,
  uiFullControl = 23,
  uiMapKeysOff = 30,
  uiMapKeysOn = 31,
};

class TAbsPDesktopControlUI : public std::enable_shared_from_this<TAbsPDesktopControlUI> {
 public:
  TAbsPDesktopControlUI() = default;
  virtual ~TAbsPDesktopControlUI() = default;
  TAbsPDesktopControlUI(const TAbsPDesktopControlUI&) = delete;
  TAbsPDesktopControlUI& operator=(const TAbsPDesktopControlUI&) = delete;

  // Linking to the module registers the link under its UserName, which must be set first
  // ("Set "UserName" before linking to PDesktopControl" otherwise). A second link for the
  // same user replaces (unlinks) the first. Null unlinks.
  std::shared_ptr<TPDesktopControl> Module() const;
  void SetModule(const std::shared_ptr<TPDesktopControl>& module);
  std::string UserName() const;
  // Changing it while linked registers the link anew; clearing it while linked is refused
  // ("Can not clear "UserName" while linked to PDesktopControl").
  void SetUserName(const std::string& user);
  bool MapKeys() const { return map_keys_.load(); }
  void SetMapKeys(bool on) { map_keys_.store(on); }

  // --- notices from the module (receive strand) ---
  virtual void Call_LogOut() = 0;
  virtual void Call_Error() = 0;
  virtual void Call_Open() = 0;
  virtual void Call_Close() = 0;
  virtual void Call_Data(const std::string& screen, const std::string& cursor) = 0;
  virtual void Call_Message(int message) = 0;

  // --- operations for this link's host ---
  void Open();
  void Close();
  // Unregisters the link and closes its connection. False while a notice still runs on
  // it: the link then raises its log-out notice as soon as that notice ends, so the window
  // can close then.
  bool CloseAndClear();
  void SendMouseDown(int x, int y, uint8_t shift, TMouseButton button);
  void SendMouseUp(int x, int y, uint8_t shift, TMouseButton button);
  void SendMouseMove(int x, int y, uint8_t shift);
  void SendMouseWheel(int wheel, uint8_t shift);
  void SendKeyDown(uint16_t key, uint8_t shift, char32_t ch);
  void SendKeyUp(uint16_t key, uint8_t shift, char32_t ch);
  void ControlStart();
  void ControlStop();
  // The host's special keys ("key" with "s"): CAD, COPY, AT, SAT, CAT, SCAT, HDESK, SDESK.
  void Send_SpecialKey(const std::string& key);
  void Send_CtrlAltDel() { Send_SpecialKey("CAD"); }
  void Send_FileCopy() { Send_SpecialKey("COPY"); }
  void Send_AltTAB() { Send_SpecialKey("AT"); }
  void Send_ShiftAltTAB() { Send_SpecialKey("SAT"); }
  void Send_CtrlAltTAB() { Send_SpecialKey("CAT"); }
  void Send_ShiftCtrlAltTAB() { Send_SpecialKey("SCAT"); }
  void Send_HideDesktop() { Send_SpecialKey("HDESK"); }
  void Send_ShowDesktop() { Send_SpecialKey("SDESK"); }
  // Settings for this link's host, batched as the module's are: the outermost End sends
  // one "chgdesk". For the UI thread (the batch is the module's, shared by every link).
  void ChgDesktop_Begin();
  void ChgDesktop_End();
  void ChgDesktop_ColorLimit(TrdColorLimit v);
  void ChgDesktop_ColorLowLimit(TrdLowColorLimit v);
  void ChgDesktop_FrameRate(TrdFrameRate v);
  void ChgDesktop_CaptureLayeredWindows(bool v);

  // The module marks a notice under way (so CloseAndClear can wait for it).
  void BeginUse() { ++uses_; }
  void EndUse();

 private:
  friend class TPDesktopControl;
  // Set by the module when it drops the registration.
  void Unregistered();

  mutable std::mutex link_mu_;
  std::weak_ptr<TPDesktopControl> module_;
  std::string user_;
  std::atomic<bool> map_keys_{false};
  std::atomic<int> uses_{0};
  std::atomic<bool> cleared_{false};
};

}  // namespace talvenor::remote
