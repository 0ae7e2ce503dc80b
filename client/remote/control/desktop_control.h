#pragma once
// The desktop control module: asks hosts for their desktops, receives their frames and
// passes them to each host's link (one viewing window each), and sends the viewer's mouse,
// keyboard, clipboard and settings messages.
//
// A host is admitted when it adds this client to its group "idesk"; from then on its frames
// are taken, until it drops this client from its groups. Frames and clipboards of hosts
// that have not admitted this client are dropped. Only a host asked with Open in the last
// kAskValidity is admitted: any user can add anyone to its own "idesk", and an unasked
// join would otherwise put a screen of that user's choosing (a fake sign-in window, say)
// on the administrator's desktop. Such a join is left at once and logged.
//
// Threads: handlers and link notices run on the portal client's receive strand; the
// operations may be called from any thread (windows call them on the UI thread). OnNewUI
// runs on the receive strand and must register a link for the host before it returns if
// the frames that follow are to be shown.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "client/remote/control/control_keys.h"
#include "client/remote/control/desktop_control_link.h"
#include "client/remote/desktop/clipboard.h"
#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/portal/pmodule.h"

namespace talvenor::remote {

class TPDesktopControl : public TPModule {
 public:
  using TClock = std::chrono::steady_clock;
  // How long an Open lets the host admit this client.
  static constexpr std::chrono::seconds kAskValidity{30};

  TPDesktopControl() = default;
  ~TPDesktopControl() override = default;

  void SetClipboard(std::shared_ptr<IClipboard> clipboard);
  void SetLog(std::function<void(const std::string&)> log);
  // Tests move time on with their own clock.
  void SetClock(std::function<TClock::time_point()> now);

  // Events (receive strand).
  std::function<void(const std::string& user)> OnNewUI;
  std::function<void(const std::string& user)> On_DesktopOpen;
  std::function<void(const std::string& user)> On_DesktopClose;
  // The host's user refused a request of ours (only while it is one of the last kAskValidity);
  // `text`: the host's own words for it (its desktop's dialog said no), else empty.
  std::function<void(const std::string& user, const std::string& text)> OnRefused;
  // The host's desktop is asking its user about our request (the desktop portal's dialog);
  // the request stays valid meanwhile. Only for a request of ours.
  std::function<void(const std::string& user)> OnAsking;
  std::function<void(const std::string& user, const std::string& screen, const std::string& cursor)>
      On_DesktopData;

  // True while the host has admitted this client.
  bool InControl(const std::string& user) const;
  std::shared_ptr<TAbsPDesktopControlUI> UI(const std::string& user) const;

  // Operations for one host.
  void Open(const std::string& user);
  void Close(const std::string& user);
  void SendMouseDown(const std::string& user, int x, int y, uint8_t shift, TMouseButton button);
  void SendMouseUp(const std::string& user, int x, int y, uint8_t shift, TMouseButton button);
  void SendMouseMove(const std::string& user, int x, int y, uint8_t shift);
  void SendMouseWheel(const std::string& user, int wheel, uint8_t shift);
  void SendKeyDown(const std::string& user, bool map_keys, uint16_t key, uint8_t shift,
                   char32_t ch);
  void SendKeyUp(const std::string& user, bool map_keys, uint16_t key, uint8_t shift, char32_t ch);
  void Send_SpecialKey(const std::string& user, const std::string& key);
  void Send_CtrlAltDel(const std::string& user) { Send_SpecialKey(user, "CAD"); }
  void Send_FileCopy(const std::string& user) { Send_SpecialKey(user, "COPY"); }
  void Send_AltTAB(const std::string& user) { Send_SpecialKey(user, "AT"); }
  void Send_ShiftAltTAB(const std::string& user) { Send_SpecialKey(user, "SAT"); }
  void Send_CtrlAltTAB(const std::string& user) { Send_SpecialKey(user, "CAT"); }
  void Send_ShiftCtrlAltTAB(const std::string& user) { Send_SpecialKey(user, "SCAT"); }
  void Send_HideDesktop(const std::string& user) { Send_SpecialKey(user, "HDESK"); }
  void Send_ShowDesktop(const std::string& user) { Send_SpecialKey(user, "SDESK"); }
  // Pushes the local clipboard to the host / asks for the host's.
  void ControlStart(const std::string& user);
  void ControlStop(const std::string& user);

  // Settings changes for a host travel in one "chgdesk": each setter opens and closes the
  // batch around its field, so a lone call sends at once and calls between an outer Begin
  // and End go together. End without a user name throws "UserName required in the
  // ChgDesktop_End method.".
  void ChgDesktop_Begin();
  void ChgDesktop_End(const std::string& user);
  void ChgDesktop_ColorLimit(const std::string& user, TrdColorLimit v);
  void ChgDesktop_ColorLowLimit(const std::string& user, TrdLowColorLimit v);
  void ChgDesktop_ColorReducePercent(const std::string& user, int v);
  void ChgDesktop_FrameRate(const std::string& user, TrdFrameRate v);
  void ChgDesktop_SendScreenInBlocks(const std::string& user, TrdScreenBlocks v);
  void ChgDesktop_SendScreenRefineBlocks(const std::string& user, TrdScreenBlocks v);
  void ChgDesktop_SendScreenRefineDelay(const std::string& user, int v);
  void ChgDesktop_SendScreenSizeLimit(const std::string& user, TrdScreenLimit v);
  void ChgDesktop_UseMirrorDriver(const std::string& user, bool v);
  void ChgDesktop_UseMouseDriver(const std::string& user, bool v);
  void ChgDesktop_CaptureAllMonitors(const std::string& user, bool v);
  void ChgDesktop_CaptureLayeredWindows(const std::string& user, bool v);

  // Passes a settings message (TDesktopUIMessage) to every link.
  void NotifyUI(int message);

  // Links (TAbsPDesktopControlUI::SetModule and SetUserName call these).
  void RegisterUI(const std::string& user, std::shared_ptr<TAbsPDesktopControlUI> link);
  void UnregisterUI(const std::string& user, const TAbsPDesktopControlUI* link);

  // TPModule
  void HandleModuleReset() override;
  void HandleLogOut() override;
  void HandleError(const std::string& msg) override;
  void HandleFatalError(const std::string& msg) override;
  void HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                              const std::string& user) override;
  void HandleLeftUsersGroup(const std::string& group, const std::string& user) override;
  void HandleUserData(const std::string& user, const TFunction& data) override;

 private:
  void Send(const std::string& user, TFunction f);
  // True (and the request used up) when `user` was asked with Open within kAskValidity.
  bool TakeRequest(const std::string& user);
  // True (and the request valid from now on) when `user` was asked within kAskValidity.
  bool RenewRequest(const std::string& user);
  void Log(const std::string& line) const;
  void SetChg(const std::string& user, const char* field, TValue value);
  void Closed(const std::string& user);
  // Runs `fn` on the user's link (or on every link) as a notice.
  void Notice(const std::string& user, const std::function<void(TAbsPDesktopControlUI&)>& fn);
  void NoticeAll(const std::function<void(TAbsPDesktopControlUI&)>& fn);

  mutable std::mutex csui_;                                            // links
  std::map<std::string, std::shared_ptr<TAbsPDesktopControlUI>> uis_;  // by upper-cased user

  mutable std::mutex mu_;                   // admission, clipboards, key state, settings batch
  std::map<std::string, bool> in_control_;  // by upper-cased host
  std::map<std::string, std::string> clipboards_;  // by upper-cased host
  TWinKeyState keys_;
  int chg_count_ = 0;
  TRecord chg_;
  std::shared_ptr<IClipboard> clipboard_;
  std::map<std::string, TClock::time_point> asked_;  // by upper-cased host: when Open ran
  std::function<TClock::time_point()> now_ = [] { return TClock::now(); };
  std::function<void(const std::string&)> log_;
};

}  // namespace talvenor::remote
