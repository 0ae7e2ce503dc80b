#include "client/remote/remote_support_client.h"

namespace talvenor::remote {

TDesktopSettings ProgramDesktopSettings() {
  TDesktopSettings s;
  s.GAllowControl = true;
  s.GCaptureLayeredWindows = true;
  s.GCaptureAllMonitors = true;
  s.GColorLimit = screen::rdColor21bit;
  return s;
}

TRemoteSupportClient::TRemoteSupportClient(TRemoteSupportOptions options)
    : options_(std::move(options)), restart_timer_(options_.Io) {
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

  control_ = std::make_shared<TPDesktopControl>();
  control_->SetClipboard(options_.Clipboard);
  control_->SetClient(portal_);
}

TRemoteSupportClient::~TRemoteSupportClient() {
  {
    std::lock_guard lock(restart_->Mu);
    restart_->Wanted = false;
  }
  restart_timer_.cancel();
  // No event may reach this object once it is gone: the portal's Close ends them all, and
  // the modules are unlinked before they go.
  portal_->Close();
  host_->SetOnViewersChanged(nullptr);
  host_->SetClient(nullptr);
  control_->SetClient(nullptr);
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
  }
  portal_->SetActive(true);
}

void TRemoteSupportClient::Stop() {
  {
    std::lock_guard lock(restart_->Mu);
    restart_->Wanted = false;
  }
  restart_timer_.cancel();
  portal_->SetActive(false);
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
