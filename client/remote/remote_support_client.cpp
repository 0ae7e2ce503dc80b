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
    : options_(std::move(options)) {
  portal_ = THttpPortalClient::Create(options_.Io, options_.Events);
  portal_->SetTls(options_.Tls);
  if (options_.Pins) portal_->SetPins(options_.Pins, options_.FirstContact);
  // Seen by administrators as a desktop to help, and told of the others' desktops.
  portal_->SetUserVisible(true);
  portal_->SetUserNotify(true);
  portal_->SetGwStoreParams(true);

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
  portal_->SetActive(true);
}

void TRemoteSupportClient::Stop() {
  portal_->SetActive(false);
}

std::vector<std::string> TRemoteSupportClient::Viewers() const {
  std::lock_guard lock(mu_);
  return viewers_;
}

}  // namespace talvenor::remote
