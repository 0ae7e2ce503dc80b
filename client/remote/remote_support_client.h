#pragma once
// The desktop client's remote support: its own portal client to the gateway, with the
// desktop host (this user's screen, for administrators who help) and the desktop control
// (other users' screens, for an administrator) linked to it. The hub starts it after each
// sign-in with the credentials that succeeded and stops it at every tear-down
// (IRemoteSupport).
//
// The host starts with this program's settings (control allowed, every monitor, layered
// windows, colours up to 21 bits) until the values stored at the gateway arrive with the
// start; a control's "chgdesk" changes them and stores the change. The program's values are
// not stored at each start: that would undo every stored change at the next sign-in.
//
// A portal error (a dropped connection or login) disconnects and, after a pause, starts the
// portal client again with a fresh login, as long as the hub has not stopped it; a fatal
// error disconnects for good until the next Start. The pause keeps a client whose server is
// gone from reconnecting in a tight loop.
//
// Threads: Start, Stop and the accessors on any thread (the hub calls them on the UI
// thread). OnViewersChanged runs on the events executor.
// Lifetime: the portal client and the modules live as long as this object; the destructor
// closes the portal client, after which no event runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/remote_support.h"
#include "client/remote/control/desktop_control.h"
#include "client/remote/desktop/clipboard.h"
#include "client/remote/files/file_transfer.h"
#include "client/remote/host/desktop_host.h"
#include "client/remote/portal/http_portal_client.h"
#include "client/remote/watch_consent.h"
#include "net/executor.h"
#include "net/pin_store.h"

namespace talvenor::remote {

struct TRemoteSupportOptions {
  boost::asio::any_io_executor Io;  // network work and the host's frame timer
  net::TExecutor Events;            // the portal's events and OnViewersChanged (UI thread)
  std::shared_ptr<net::TPinStore> Pins;
  net::TFirstContact FirstContact = net::TFirstContact::Refuse;
  bool Tls = true;
  // Opens the desktop to share (x11::OpenX11Desktop); null: this client shares nothing.
  TPDesktopHost::TDeviceFactory Desktop;
  std::shared_ptr<IClipboard> Clipboard;
  std::function<void(const std::string&)> Log;
  // How long a portal error waits before the portal client starts again.
  std::chrono::milliseconds RestartPause{5000};
  // Asks this desktop's user whether an administrator may watch it (run on Events), when
  // the server wants the user asked (SetSupportConsent).
  TWatchConsent::TAsk AskToWatch;
  // Where files from peers land unless an administrator chose the folder (made when
  // missing); empty: this client receives no files. The program uses the download folder's
  // "Talvenor" (ProgramFileInbox), where the user finds them.
  std::filesystem::path FileInbox;
  // The audit trail's notes (what a session did on this client's files and desktop), for
  // the hub to send to the server ("AuditReport"). Runs on network threads; must not block.
  TAuditSink Audit;
};

// The download folder's "Talvenor".
std::filesystem::path ProgramFileInbox();

// The host settings this program starts with.
TDesktopSettings ProgramDesktopSettings();

class TRemoteSupportClient : public client::IRemoteSupport {
 public:
  explicit TRemoteSupportClient(TRemoteSupportOptions options);
  ~TRemoteSupportClient() override;
  TRemoteSupportClient(const TRemoteSupportClient&) = delete;
  TRemoteSupportClient& operator=(const TRemoteSupportClient&) = delete;

  // IRemoteSupport. `resends`: re-sends of a call whose connection failed.
  void Start(const std::string& login, const std::string& password, const std::string& host,
             uint16_t port, int resends) override;
  void Stop() override;
  bool Stopped() const override;

  const std::shared_ptr<THttpPortalClient>& Portal() const { return portal_; }
  const std::shared_ptr<TPDesktopHost>& Host() const { return host_; }
  const std::shared_ptr<TPDesktopControl>& Control() const { return control_; }
  // The file transfer; the desktop host hands it the files of a viewer's "COPY".
  const std::shared_ptr<TPFileTransfer>& Files() const { return files_; }
  // Who watches this desktop now.
  std::vector<std::string> Viewers() const;
  // The server's word on telling or asking this desktop's user (from the sign-in).
  void SetSupportConsent(TSupportConsent consent) { consent_->SetMode(consent); }
  TSupportConsent SupportConsent() const { return consent_->Mode(); }

  // The watchers whenever one comes or goes, an empty list when nobody watches any more:
  // the tray shows it. Set before the first Start.
  std::function<void(const std::vector<std::string>& viewers)> OnViewersChanged;

 private:
  const TRemoteSupportOptions options_;
  std::shared_ptr<THttpPortalClient> portal_;
  std::shared_ptr<TPDesktopHost> host_;
  std::shared_ptr<TPDesktopControl> control_;
  std::shared_ptr<TWatchConsent> consent_;
  std::shared_ptr<TPFileTransfer> files_;
  // Whether the hub wants the portal client running, shared with the restart timer's
  // handler (which may run after this object is gone).
  struct TRestartState {
    std::mutex Mu;
    bool Wanted = false;
    int IdleTicks = 0;  // watch ticks in a row that found the portal client not logged in
  };
  void OnPortalError(const std::string& msg, bool fatal);
  // Every RestartPause while wanted: a portal client that stays without a login for three
  // ticks starts afresh. The sign-ins and sign-outs around a server restart cross each
  // other in many orders; whichever way they ended, remote support comes back.
  static void Watch(std::weak_ptr<THttpPortalClient> portal, std::shared_ptr<TRestartState> state,
                    std::shared_ptr<boost::asio::steady_timer> timer,
                    std::chrono::milliseconds pause);

  std::shared_ptr<TRestartState> restart_ = std::make_shared<TRestartState>();
  boost::asio::steady_timer restart_timer_;
  // Shared with its handler, which may run after this object is gone.
  std::shared_ptr<boost::asio::steady_timer> watch_timer_;
  mutable std::mutex mu_;
  std::vector<std::string> viewers_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted events check it
};

}  // namespace talvenor::remote
