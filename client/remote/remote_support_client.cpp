#include "client/remote/remote_support_client.h"

#include "client/remote/desktop/desktop_messages.h"
#include "platform/xdg_folders.h"

namespace talvenor::remote {

TDesktopSettings ProgramDesktopSettings() {
  TDesktopSettings s;
  s.GAllowControl = true;
  s.GCaptureLayeredWindows = true;
  s.GCaptureAllMonitors = true;
  s.GColorLimit = screen::rdColor21bit;
  return s;
}

std::filesystem::path ProgramFileInbox() {
  const std::filesystem::path downloads = platform::XdgDownloadDir();
  return downloads.empty() ? downloads : downloads / "Talvenor";
}

TRemoteSupportClient::TRemoteSupportClient(TRemoteSupportOptions options)
    : options_(std::move(options)),
      restart_timer_(options_.Io),
      watch_timer_(std::make_shared<boost::asio::steady_timer>(options_.Io)) {
  portal_ = THttpPortalClient::Create(options_.Io, options_.Events);
  portal_->SetTls(options_.Tls);
  if (options_.Pins) portal_->SetPins(options_.Pins, options_.FirstContact);
  // Seen by administrators as a desktop to help, and told of the others' desktops.
  portal_->SetUserVisible(true);
  portal_->SetUserNotify(true);
  portal_->SetGwStoreParams(true);

  std::weak_ptr<int> alive_for_errors = alive_;
  portal_->Events().OnError = [this, alive_for_errors](const std::string& msg) {
    if (alive_for_errors.lock()) OnPortalError(msg, false);
  };
  portal_->Events().OnFatalError = [this, alive_for_errors](const std::string& msg) {
    if (alive_for_errors.lock()) OnPortalError(msg, true);
  };

  host_ = std::make_shared<TPDesktopHost>(options_.Desktop, options_.Io);
  if (options_.Log) host_->SetLog(options_.Log);
  if (options_.Audit) host_->SetAuditSink(options_.Audit);
  host_->SetClipboard(options_.Clipboard);
  host_->SetDefaults(ProgramDesktopSettings());
  host_->SetGwStoreParams(true);
  // The modules' events come on the receive strand; the watchers go to the UI thread.
  std::weak_ptr<int> alive = alive_;
  host_->SetOnViewersChanged([this, alive](const std::vector<std::string>& viewers) {
    {
      std::lock_guard lock(mu_);
      viewers_ = viewers;
    }
    if (!options_.Events) return;
    // Posted: it may run after this object is gone (both on the UI thread, one after the
    // other), so it asks first.
    options_.Events([this, alive, viewers] {
      if (alive.lock() && OnViewersChanged) OnViewersChanged(viewers);
    });
  });
  host_->SetClient(portal_);
  // Every viewer the host would admit passes the user's consent first; a yes admits him as
  // his request would have, a no tells him.
  std::weak_ptr<TPDesktopHost> weak_host = host_;
  std::weak_ptr<THttpPortalClient> weak_portal = portal_;
  consent_ = std::make_shared<TWatchConsent>(
      options_.Events, options_.AskToWatch,
      [weak_host](const std::string& viewer) {
        if (const auto h = weak_host.lock()) h->Open(viewer);
      },
      [weak_portal](const std::string& viewer) {
        if (const auto p = weak_portal.lock()) p->SendToUser(viewer, TFunction(desk::kRefused));
      });
  host_->OnQueryAccess = [consent = consent_](const std::string& viewer, bool& allow) {
    allow = consent->Query(viewer);
  };

  control_ = std::make_shared<TPDesktopControl>();
  control_->SetClipboard(options_.Clipboard);
  control_->SetClient(portal_);

  // Files: every permission pair granted, since only attested administrators reach
  // anything beyond this side's inbox; a viewer's "COPY" sends the copied files back.
  files_ = std::make_shared<TPFileTransfer>();
  if (options_.Log) files_->SetLog(options_.Log);
  if (options_.Audit) files_->SetAuditSink(options_.Audit);
  files_->SetBeTheHost(true);
  files_->SetGwStoreParams(true);
  files_->SetAccessControl(false);
  files_->SetAllPermissions(true);
  // A larger pass than a single chunk's default: a 512 KiB "Put" keeps the gateway's
  // 256 KiB window busy while staying far below its message and queue limits.
  files_->SetSendChunkSizes(4096, 512 * 1024);
  if (!options_.FileInbox.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.FileInbox, ec);
    if (ec && options_.Log) options_.Log("file inbox: " + ec.message());
    files_->SetFileInboxPath(options_.FileInbox);
  }
  // A desktop this administrator views may send its copied files here without being one.
  files_->OnAcceptInbox = [control = std::weak_ptr<TPDesktopControl>(control_)](const std::string& user) {
    const auto c = control.lock();
    return c && c->IsSubscriber(user);
  };
  files_->SetClient(portal_);
  host_->AddModule(files_);
}

TRemoteSupportClient::~TRemoteSupportClient() {
  {
    std::lock_guard lock(restart_->Mu);
    restart_->Wanted = false;
  }
  restart_timer_.cancel();
  watch_timer_->cancel();
  // No event may reach this object once it is gone: the portal's Close ends them all, and
  // the modules are unlinked before they go.
  portal_->Close();
  host_->SetOnViewersChanged(nullptr);
  host_->SetClient(nullptr);
  control_->SetClient(nullptr);
  host_->RemModule(files_.get());
  files_->SetOnNewUI(nullptr);
  files_->SetClient(nullptr);
}

void TRemoteSupportClient::Start(const std::string& login, const std::string& password,
                                 const std::string& host, uint16_t port, int resends) {
  portal_->SetGateAddr(host);
  portal_->SetGatePort(port);
  portal_->SetRetryFirstLogin(resends);
  portal_->SetRetryOtherCalls(resends);
  portal_->SetLoginUserName(login);
  portal_->SetLoginPassword(password);
  {
    std::lock_guard lock(restart_->Mu);
    restart_->Wanted = true;
    restart_->IdleTicks = 0;
  }
  portal_->SetActive(true);
  watch_timer_->cancel();
  Watch(portal_, restart_, watch_timer_, options_.RestartPause);
}

void TRemoteSupportClient::Watch(std::weak_ptr<THttpPortalClient> portal,
                                 std::shared_ptr<TRestartState> state,
                                 std::shared_ptr<boost::asio::steady_timer> timer,
                                 std::chrono::milliseconds pause) {
  timer->expires_after(pause);
  timer->async_wait([portal, state, timer, pause](const boost::system::error_code& ec) {
    if (ec) return;  // cancelled: stopped, started anew, or gone
    const auto p = portal.lock();
    if (!p) return;
    bool restart = false;
    {
      std::lock_guard lock(state->Mu);
      if (!state->Wanted) return;
      state->IdleTicks = p->Active() ? 0 : state->IdleTicks + 1;
      // Three ticks: a sign-in that is merely slow (a server busy with many clients after its
      // restart) is left to finish rather than started again on top of itself.
      if (state->IdleTicks >= 3) {
        state->IdleTicks = 0;
        restart = true;
      }
    }
    if (restart) {
      p->Disconnect();
      p->SetActive(true);
    }
    Watch(portal, state, timer, pause);
  });
}

void TRemoteSupportClient::Stop() {
  {
    std::lock_guard lock(restart_->Mu);
    restart_->Wanted = false;
  }
  restart_timer_.cancel();
  watch_timer_->cancel();
  portal_->SetActive(false);
}

bool TRemoteSupportClient::Stopped() const {
  return !portal_->Active();
}

void TRemoteSupportClient::OnPortalError(const std::string& msg, bool fatal) {
  if (options_.Log)
    options_.Log(std::string(fatal ? "remote support stopped: " : "remote support: ") + msg);
  portal_->Disconnect();
  if (fatal) return;
  restart_timer_.expires_after(options_.RestartPause);
  restart_timer_.async_wait([portal = std::weak_ptr<THttpPortalClient>(portal_),
                             state = restart_](const boost::system::error_code& ec) {
    if (ec) return;
    std::lock_guard lock(state->Mu);
    if (!state->Wanted) return;
    if (auto p = portal.lock()) p->SetActive(true);
  });
}

std::vector<std::string> TRemoteSupportClient::Viewers() const {
  std::lock_guard lock(mu_);
  return viewers_;
}

}  // namespace talvenor::remote
