#pragma once
// The desktop host module: shares this desktop with the viewers (desktop controls) that
// ask for it and that the gateway attests as administrators. It admits a viewer into its
// group "desk" (through "idesk", where the whole screen goes first), sends every member the
// changed blocks and the cursor, and carries out their mouse, keyboard, clipboard and
// settings messages.
//
// Admission and every executed message rest on the gateway's attestation of the sender
// (TPModule::AdmitPeer): an ordinary user can never watch or drive anyone's desktop.
//
// Threads: module handlers run on the portal client's receive strand, the channel's turn
// (HandleCanSend) on its put strand, the frame clock's timer on the given executor. The
// module lock guards the device, the capture, the input and the frame clock, and frames are
// queued under it so that they leave in the order they were grabbed; a second lock guards
// the clipboards. Events
// (OnUserJoined/OnUserLeft of TPModule: the viewers) run on the receive strand.
//
// Lifetime: a shared object (std::make_shared); link with SetClient, unlink before letting
// go. The device is made at each portal start and dropped at each reset.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/remote/desktop/clipboard.h"
#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/host/desktop_device.h"
#include "client/remote/host/remote_input.h"
#include "client/remote/host/screen_capture.h"
#include "client/remote/portal/pmodule.h"
#include "common/audit_report.h"

namespace talvenor::remote {

class TPDesktopHost : public TPModule {
 public:
  // Opens the desktop to share; null with `why` set when there is none (no X display, a
  // Wayland session).
  using TDeviceFactory = std::function<std::unique_ptr<IDesktopDevice>(std::string& why)>;
  using TLog = std::function<void(const std::string&)>;

  TPDesktopHost(TDeviceFactory factory, boost::asio::any_io_executor timers);
  ~TPDesktopHost() override;

  // Settings. A change stores the changed parameters at the gateway (GwStoreParams and a
  // linked client) and restarts the capture (deferred to the next frame while anyone
  // watches).
  TDesktopSettings Settings() const;
  void SetSettings(const TDesktopSettings& s);
  // The same without storing anything: the program's own defaults, before the stored ones
  // arrive.
  void SetDefaults(const TDesktopSettings& s);
  bool GwStoreParams() const;
  void SetGwStoreParams(bool on);
  // Off: every attested administrator may view and control, whatever the access lists say.
  bool AccessControl() const;
  void SetAccessControl(bool on);
  void SetClipboard(std::shared_ptr<IClipboard> clipboard);
  // Lines for the client's log (any thread).
  void SetLog(TLog log);
  // Told once per viewer's session, at the first input this desktop executed for it (the
  // viewer drove the desktop, not only watched), for the audit trail. Any thread.
  void SetAuditSink(TAuditSink sink);

  std::string LastMouseUser() const;
  // Why there is nothing to share, when there is nothing (empty otherwise).
  std::string DeviceError() const;
  // The viewers that currently watch (members of "desk").
  std::vector<std::string> Viewers() const { return Subscribers(); }
  // Told the viewers whenever one comes or goes (an empty list when the last one left or
  // the portal reset), on the receive strand; for the "being watched" indication.
  using TViewersChanged = std::function<void(const std::vector<std::string>& viewers)>;
  void SetOnViewersChanged(TViewersChanged fn);

  // Invites a user (into "idesk", without a request), ends one user's watching, or
  // everyone's.
  void Open(const std::string& user);
  void Close(const std::string& user);
  void CloseAll();
  // Rebuilds the capture with the current settings.
  void Restart();
  // No mirror display driver exists here.
  static bool MirrorDriverInstalled(bool /*init*/) { return false; }

  bool MayView(const std::string& user) const;
  bool MayControl(const std::string& user) const;

  // TPModule
  void HandleModuleReset() override;
  void HandleStart(const TValue& data) override;
  void HandleParams(const TValue& data) override;
  void HandleLogOut() override;
  void BeginIncoming() override;
  void EndIncoming() override;
  void HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                               const std::string& user) override;
  void HandleUserLeftMyGroup(const std::string& group, const std::string& user) override;
  void HandleUserData(const std::string& user, const TFunction& data) override;
  void HandleCanSend() override;

 private:
  using TClock = std::chrono::steady_clock;

  void Log(const std::string& text) const;
  void StartCapture();  // under mu_
  void StopCapture();   // under mu_
  void ApplySettings(const TDesktopSettings& s, bool store);
  // The frame clock; under mu_ but OnTimer.
  std::chrono::milliseconds IdleLook() const;  // the wait after a look that found nothing
  void TakeRestart();
  void ArmTimer(std::chrono::milliseconds after);
  void OnTimer();
  // Grabs once and queues what changed for the viewers; `in_turn` in the channel's turn.
  void SendFrame(bool in_turn);
  // While the desktop asks its user: looks again for the answer now and then.
  void ArmConsentCheck();
  void OnConsentCheck();
  void HandleMouse(const std::string& user, const TFunction& data);
  void HandleKey(const std::string& user, const TFunction& data);
  void HandleClipboard(const std::string& user, const TFunction& data);
  void AnswerClipboard(const std::string& user);
  // "COPY"'s second half: once the copy had time to land, the files the clipboard names go
  // to the viewer through the modules that follow this one (the file transfer).
  void SendCopiedFiles(const std::string& user);
  void ViewerGone(const std::string& user);
  void NoteDriven(const std::string& user);
  void ViewersChanged();
  bool AllowedBy(bool allow, bool allow_super, const std::string& user) const;

  const TDeviceFactory factory_;

  mutable std::mutex mu_;  // the module lock
  TDesktopSettings settings_;
  bool store_params_ = false;
  bool access_control_ = true;
  TLog log_;
  TAuditSink audit_;
  std::set<std::string> driven_;  // viewers (upper-cased) whose driving was told
  TViewersChanged on_viewers_;
  std::unique_ptr<IDesktopDevice> device_;
  std::unique_ptr<TScreenCapture> capture_;
  std::unique_ptr<TRemoteInput> input_;
  std::string device_error_;
  bool restart_requested_ = false;
  bool wallpaper_hidden_ = false;
  // The frame clock: the start of the last grab, the timer that looks while the channel is
  // idle, and where the last frame is (queued for the next "Put", or in the one under way).
  TClock::time_point last_grab_{};
  boost::asio::steady_timer timer_;
  boost::asio::steady_timer copy_timer_;
  bool timer_armed_ = false;
  boost::asio::steady_timer consent_timer_;
  bool consent_armed_ = false;
  std::vector<std::string> waiting_;  // admitted viewers waiting for the user's answer
  TClock::time_point last_asking_notice_{};
  bool frame_queued_ = false;
  bool frame_on_way_ = false;
  // Admission within one batch: joined "idesk" (to admit), and asked with "desk".
  std::vector<std::string> desksub_;
  std::set<std::string> sub_desk_;  // upper-cased; order kept in sub_desk_order_
  std::vector<std::string> sub_desk_order_;

  mutable std::mutex cs2_;  // clipboards
  std::shared_ptr<IClipboard> clipboard_;
  std::map<std::string, std::string> clipboards_;  // by upper-cased viewer
};

}  // namespace talvenor::remote
