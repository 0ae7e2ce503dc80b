#include "client/remote/host/desktop_host.h"

#include <algorithm>

#include "client/remote/desktop/clipboard_data.h"
#include "client/remote/desktop/desktop_messages.h"
#include "client/remote/portal/abs_portal_client.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

using std::chrono::milliseconds;

// How often the host looks whether the user answered the desktop's own question, and how
// often the waiting viewers are told again that he is being asked.
constexpr milliseconds kConsentLook{250};
constexpr milliseconds kAskingReminder{15000};

bool IsInteger(const TValue* v) {
  return v && (v->Kind() == TValueKind::Integer || v->Kind() == TValueKind::LargeInt);
}

bool IsText(const TValue* v) {
  return v && (v->Kind() == TValueKind::Text || v->Kind() == TValueKind::String);
}

// The code points of UTF-8 text; a malformed sequence gives U+FFFD and goes on.
std::u32string Utf32(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<uint8_t>(s[i + k]);
      ok = ok && (cc >> 6) == 2;
      cp = (cp << 6) | (cc & 0x3F);
    }
    out.push_back(ok ? cp : U'\uFFFD');
    i += ok ? len : 1;
  }
  return out;
}

std::optional<TMouseButton> ButtonOf(int code) {
  switch (code) {
    case desk::kButtonLeft: return TMouseButton::Left;
    case desk::kButtonRight: return TMouseButton::Right;
    case desk::kButtonMiddle: return TMouseButton::Middle;
    default: return std::nullopt;
  }
}

TFunction Frame(const char* screen_field, std::string screen, std::string cursor) {
  TFunction f(desk::kDesk);
  if (!screen.empty()) f.Append(screen_field, TValue::String(std::move(screen)));
  if (!cursor.empty()) f.Append(desk::kCursor, TValue::String(std::move(cursor)));
  return f;
}

bool AnyAllowed(const TDesktopSettings& s) {
  return s.GAllowView || s.GAllowControl || s.GAllowView_Super || s.GAllowControl_Super;
}

}  // namespace

TPDesktopHost::TPDesktopHost(TDeviceFactory factory, boost::asio::any_io_executor timers)
    : factory_(std::move(factory)),
      timer_(timers),
      copy_timer_(timers),
      consent_timer_(std::move(timers)) {}

TPDesktopHost::~TPDesktopHost() {
  std::lock_guard lock(mu_);
  StopCapture();
}

// --- settings ---------------------------------------------------------------------------

TDesktopSettings TPDesktopHost::Settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void TPDesktopHost::SetSettings(const TDesktopSettings& s) {
  ApplySettings(s, true);
}

void TPDesktopHost::SetDefaults(const TDesktopSettings& s) {
  ApplySettings(s, false);
}

bool TPDesktopHost::GwStoreParams() const {
  std::lock_guard lock(mu_);
  return store_params_;
}

void TPDesktopHost::SetGwStoreParams(bool on) {
  std::lock_guard lock(mu_);
  store_params_ = on;
}

bool TPDesktopHost::AccessControl() const {
  std::lock_guard lock(mu_);
  return access_control_;
}

void TPDesktopHost::SetAccessControl(bool on) {
  std::lock_guard lock(mu_);
  access_control_ = on;
}

void TPDesktopHost::SetClipboard(std::shared_ptr<IClipboard> clipboard) {
  std::lock_guard lock(cs2_);
  clipboard_ = std::move(clipboard);
}

void TPDesktopHost::SetLog(TLog log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void TPDesktopHost::SetOnViewersChanged(TViewersChanged fn) {
  std::lock_guard lock(mu_);
  on_viewers_ = std::move(fn);
}

void TPDesktopHost::ViewersChanged() {
  TViewersChanged fn;
  {
    std::lock_guard lock(mu_);
    fn = on_viewers_;
  }
  if (fn) fn(Subscribers());
}

void TPDesktopHost::Log(const std::string& text) const {
  if (log_) log_(text);
}

std::string TPDesktopHost::LastMouseUser() const {
  std::lock_guard lock(mu_);
  return capture_ ? capture_->Cursor().LastMouseUser() : std::string();
}

std::string TPDesktopHost::DeviceError() const {
  std::lock_guard lock(mu_);
  return device_error_;
}

void TPDesktopHost::ApplySettings(const TDesktopSettings& s, bool store) {
  std::vector<std::string_view> changed;
  std::shared_ptr<TAbsPortalClient> client;
  {
    std::lock_guard lock(mu_);
    changed = ChangedParams(settings_, s);
    const bool capture_changed = !(TCaptureSetup::From(settings_) == TCaptureSetup::From(s));
    const bool was_allowed = AnyAllowed(settings_);
    settings_ = s;
    if (AnyAllowed(s) != was_allowed) {
      if (AnyAllowed(s) && device_) {
        capture_ = std::make_unique<TScreenCapture>(*device_, TCaptureSetup::From(settings_));
      } else if (!AnyAllowed(s)) {
        if (input_) input_->ReleaseAll();
        capture_.reset();
      }
    } else if (capture_changed && capture_) {
      // A new capture starts over: "res" and every block again. While anyone watches, the
      // frame clock swaps it in between two frames.
      if (SubscriberCount() > 0) {
        restart_requested_ = true;
      } else {
        capture_ = std::make_unique<TScreenCapture>(*device_, TCaptureSetup::From(settings_));
      }
    }
    if (store && store_params_) client = Client();
  }
  if (!client) return;
  for (std::string_view name : changed) client->ParamSet(std::string(name), ParamValue(s, name));
}

// --- access -----------------------------------------------------------------------------

bool TPDesktopHost::AllowedBy(bool allow, bool allow_super, const std::string& user) const {
  const auto client = Client();
  if (!client) return true;
  {
    std::lock_guard lock(mu_);
    if (!access_control_) return true;
  }
  return (allow && client->inUserList(user)) || (allow_super && client->isSuperUser(user));
}

bool TPDesktopHost::MayView(const std::string& user) const {
  if (!SenderIsAdmin(user)) return false;
  const TDesktopSettings s = Settings();
  return AllowedBy(s.GAllowView, s.GAllowView_Super, user);
}

bool TPDesktopHost::MayControl(const std::string& user) const {
  if (!SenderIsAdmin(user)) return false;
  const TDesktopSettings s = Settings();
  return AllowedBy(s.GAllowControl, s.GAllowControl_Super, user);
}

// --- operations -------------------------------------------------------------------------

void TPDesktopHost::Open(const std::string& user) {
  if (const auto client = Client()) client->AddUserToMyGroup(user, desk::kGroupInit);
}

void TPDesktopHost::Close(const std::string& user) {
  if (const auto client = Client()) client->RemoveUserFromMyGroup(user, desk::kGroupDesk);
}

void TPDesktopHost::CloseAll() {
  if (const auto client = Client()) client->DisbandMyGroup(desk::kGroupDesk);
}

void TPDesktopHost::Restart() {
  std::lock_guard lock(mu_);
  if (!device_ || !AnyAllowed(settings_)) return;
  if (SubscriberCount() > 0) {
    restart_requested_ = true;
  } else {
    capture_ = std::make_unique<TScreenCapture>(*device_, TCaptureSetup::From(settings_));
  }
}

// --- lifecycle --------------------------------------------------------------------------

void TPDesktopHost::StartCapture() {
  StopCapture();
  if (!AnyAllowed(settings_)) return;
  std::string why;
  try {
    device_ = factory_ ? factory_(why) : nullptr;
  } catch (const std::exception& e) {
    why = e.what();
    device_.reset();
  }
  if (!device_) {
    device_error_ = why.empty() ? "No desktop to share" : why;
    Log(device_error_);
    return;
  }
  device_error_.clear();
  capture_ = std::make_unique<TScreenCapture>(*device_, TCaptureSetup::From(settings_));
  input_ = std::make_unique<TRemoteInput>(*device_, [this](const std::string& line) { Log(line); });
}

void TPDesktopHost::StopCapture() {
  timer_.cancel();
  timer_armed_ = false;
  if (input_) input_->ReleaseAll();
  if (device_ && wallpaper_hidden_) device_->ShowWallpaper();
  wallpaper_hidden_ = false;
  input_.reset();
  capture_.reset();
  device_.reset();
  restart_requested_ = false;
  frame_queued_ = frame_on_way_ = false;
  consent_timer_.cancel();
  consent_armed_ = false;
}

void TPDesktopHost::HandleModuleReset() {
  const bool watched = SubscriberCount() > 0;
  TPModule::HandleModuleReset();
  if (watched) ViewersChanged();
  {
    std::lock_guard lock(mu_);
    StopCapture();
    desksub_.clear();
    sub_desk_.clear();
    sub_desk_order_.clear();
  }
  std::lock_guard lock(cs2_);
  clipboards_.clear();
}

void TPDesktopHost::HandleStart(const TValue&) {
  std::lock_guard lock(mu_);
  StartCapture();
}

void TPDesktopHost::HandleParams(const TValue& data) {
  TDesktopSettings s;
  {
    std::lock_guard lock(mu_);
    if (!store_params_) return;
    if (capture_) capture_->Cursor().ForgetRemoteMoves();
    s = settings_;
  }
  {
    std::lock_guard lock(cs2_);
    clipboards_.clear();
  }
  if (data.Kind() == TValueKind::Record) LoadStoredParams(data.AsRecord(), s);
  ApplySettings(s, false);
}

void TPDesktopHost::HandleLogOut() {
  std::lock_guard lock(mu_);
  StopCapture();
}

// --- groups and admission ---------------------------------------------------------------

void TPDesktopHost::BeginIncoming() {
  std::lock_guard lock(mu_);
  desksub_.clear();
  sub_desk_.clear();
  sub_desk_order_.clear();
}

void TPDesktopHost::HandleUserJoinedMyGroup(const std::string& group, const TValue& info,
                                            const std::string& user) {
  TPModule::HandleUserJoinedMyGroup(group, info, user);
  const auto client = Client();
  if (!client) return;
  const bool may_view = MayView(user);
  if (SameText(group, desk::kGroupInit)) {
    if (!may_view) return client->RemoveUserFromMyGroup(user, desk::kGroupInit);
    std::lock_guard lock(mu_);
    desksub_.push_back(user);
  } else if (SameText(group, desk::kGroupDesk)) {
    if (!may_view) return client->RemoveUserFromMyGroup(user, desk::kGroupDesk);
    if (AddSubscriber(user)) ViewersChanged();
    // The frame timer stops while nobody watches (and may have run out while this viewer
    // was between the two groups): a viewer in "desk" starts it again.
    std::lock_guard lock(mu_);
    if (capture_ && !frame_queued_ && !frame_on_way_) ArmTimer(IdleLook());
  }
}

void TPDesktopHost::HandleUserLeftMyGroup(const std::string& group, const std::string& user) {
  TPModule::HandleUserLeftMyGroup(group, user);
  if (SameText(group, desk::kGroupDesk) && RemoveSubscriber(user)) {
    ViewerGone(user);
    ViewersChanged();
  }
}

void TPDesktopHost::SetAuditSink(TAuditSink sink) {
  std::lock_guard lock(mu_);
  audit_ = std::move(sink);
}

void TPDesktopHost::NoteDriven(const std::string& user) {
  TAuditSink sink;
  {
    std::lock_guard lock(mu_);
    // Only input that reached this desktop counts, and once per session of the viewer.
    if (!input_ || !audit_ || !driven_.insert(UpperCase(user)).second) return;
    sink = audit_;
  }
  sink({user, report::kDeskDriven, "управление рабочим столом (мышь или клавиатура)"});
}

void TPDesktopHost::ViewerGone(const std::string& user) {
  {
    std::lock_guard lock(cs2_);
    clipboards_.erase(UpperCase(user));
  }
  std::lock_guard lock(mu_);
  driven_.erase(UpperCase(user));
  if (input_) input_->ReleaseUser(user);
  if (SubscriberCount() > 0) return;
  // The last viewer is gone: nothing it did stays held or hidden, and the next viewer
  // starts from a fresh image.
  if (input_) input_->ReleaseAll();
  if (device_ && wallpaper_hidden_) device_->ShowWallpaper();
  wallpaper_hidden_ = false;
  if (capture_) capture_->Clear();
}

void TPDesktopHost::EndIncoming() {
  std::vector<std::string> admit, requests, refused, asking;
  const auto client = Client();
  bool nothing_to_share = false;
  {
    std::lock_guard lock(mu_);
    admit.swap(desksub_);
    requests.swap(sub_desk_order_);
    sub_desk_.clear();
    if (!client) return;
    // A desktop that asks the user itself (the desktop portal's dialog): the viewers wait in
    // "idesk" until the user has answered, and hear of a no.
    if (!admit.empty() && device_) {
      switch (device_->Consent()) {
        case TDeviceConsent::Granted: break;
        case TDeviceConsent::Asking:
          for (std::string& user : admit) {
            if (std::find(waiting_.begin(), waiting_.end(), user) != waiting_.end()) continue;
            asking.push_back(user);
            waiting_.push_back(std::move(user));
          }
          admit.clear();
          if (!asking.empty()) last_asking_notice_ = TClock::now();
          ArmConsentCheck();
          break;
        case TDeviceConsent::Refused: refused.swap(admit); break;
      }
    }
    if (!admit.empty() && capture_) {
      // The viewers get what changed since their last frame, then the new viewers the whole
      // image, so that all hold the same. Queued under the module lock, like every frame:
      // the viewers must get the frames in the order they were grabbed.
      TakeRestart();
      std::string delta = capture_->CaptureAll();
      std::string delta_cursor = capture_->CaptureCursor();
      std::string init = capture_->InitialScreen();
      std::string init_cursor = capture_->FullCursor();
      last_grab_ = TClock::now();
      if (init.empty()) {
        nothing_to_share = true;
      } else {
        if (SubscriberCount() > 0 && (!delta.empty() || !delta_cursor.empty()))
          client->SendToMyGroup(desk::kGroupDesk,
                                Frame(desk::kNext, std::move(delta), std::move(delta_cursor)));
        client->SendToMyGroup(desk::kGroupInit,
                              Frame(desk::kInit, std::move(init), std::move(init_cursor)));
      }
    } else if (!admit.empty()) {
      nothing_to_share = true;
    }
  }
  if (!admit.empty()) {
    if (nothing_to_share) {
      // Nothing to show: the viewers are let go at once rather than left waiting.
      Log("Nothing to share: " + DeviceError());
      for (const std::string& user : admit) client->RemoveUserFromMyGroup(user, desk::kGroupInit);
    } else {
      for (const std::string& user : admit) {
        client->AddUserToMyGroup(user, desk::kGroupDesk);
        client->RemoveUserFromMyGroup(user, desk::kGroupInit);
      }
    }
  }
  for (const std::string& user : asking) client->SendToUser(user, TFunction(desk::kAsking));
  for (const std::string& user : refused) {
    Log("The user refused to share the desktop with " + user);
    client->RemoveUserFromMyGroup(user, desk::kGroupInit);
    TFunction no(desk::kRefused);
    no.Append(desk::kRefusedText, TValue::Text(desk::kDesktopRefusedText));
    client->SendToUser(user, std::move(no));
  }
  for (const std::string& user : requests) client->AddUserToMyGroup(user, desk::kGroupInit);
}

void TPDesktopHost::ArmConsentCheck() {
  if (consent_armed_) return;
  consent_armed_ = true;
  consent_timer_.expires_after(kConsentLook);
  std::weak_ptr<TPModule> weak = weak_from_this();
  consent_timer_.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (const auto self = std::static_pointer_cast<TPDesktopHost>(weak.lock()))
      self->OnConsentCheck();
  });
}

void TPDesktopHost::OnConsentCheck() {
  std::vector<std::string> remind;
  {
    std::lock_guard lock(mu_);
    consent_armed_ = false;
    if (waiting_.empty()) return;
    if (device_ && device_->Consent() == TDeviceConsent::Asking) {
      ArmConsentCheck();
      // The viewers' requests hold only a while; while the user is still asked they hear
      // so again.
      if (TClock::now() - last_asking_notice_ < kAskingReminder) return;
      last_asking_notice_ = TClock::now();
      remind = waiting_;
    }
  }
  if (!remind.empty()) {
    if (const auto client = Client())
      for (const std::string& user : remind) client->SendToUser(user, TFunction(desk::kAsking));
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (waiting_.empty()) return;
    // Answered (or the desktop went away): the waiting viewers are admitted or told now.
    for (std::string& user : waiting_) desksub_.push_back(std::move(user));
    waiting_.clear();
  }
  EndIncoming();
}

// --- messages ---------------------------------------------------------------------------

void TPDesktopHost::HandleUserData(const std::string& user, const TFunction& data) {
  const std::string& fn = data.Name;
  if (SameText(fn, desk::kDesk)) {
    if (!data.empty() || !MayView(user) || !QueryAccess(user)) return;
    std::lock_guard lock(mu_);
    if (sub_desk_.insert(UpperCase(user)).second) sub_desk_order_.push_back(user);
    return;
  }
  if (SameText(fn, desk::kChangeDesktop)) {
    if (!MayControl(user)) return;
    TDesktopSettings s = Settings();
    if (ApplyChgDesk(data, s)) SetSettings(s);
    return;
  }
  if (SameText(fn, desk::kKey)) {
    const TValue* s = data.Find("s");
    if (IsText(s) && (s->AsText() == "HDESK" || s->AsText() == "SDESK")) {
      if (!MayControl(user)) return;
      std::lock_guard lock(mu_);
      if (!device_) return;
      if (s->AsText() == "HDESK") {
        if (wallpaper_hidden_) return;
        if (device_->HideWallpaper()) {
          wallpaper_hidden_ = true;
        } else {
          Log("HDESK: this desktop has no wallpaper that can be hidden");
        }
      } else if (wallpaper_hidden_) {
        device_->ShowWallpaper();
        wallpaper_hidden_ = false;
      }
      return;
    }
  }
  const bool key = SameText(fn, desk::kKey), mouse = SameText(fn, desk::kMouse);
  const bool clip = SameText(fn, desk::kClipboard), get_clip = SameText(fn, desk::kGetClipboard);
  if (!key && !mouse && !clip && !get_clip) return;
  if (!IsSubscriber(user) || !MayControl(user)) return;
  if (mouse || key) {
    if (mouse)
      HandleMouse(user, data);
    else
      HandleKey(user, data);
    return NoteDriven(user);
  }
  if (clip) return HandleClipboard(user, data);
  AnswerClipboard(user);
}

void TPDesktopHost::HandleMouse(const std::string& user, const TFunction& data) {
  std::lock_guard lock(mu_);
  if (!input_ || !capture_) return;
  TScreenRect area = capture_->Geometry().Area;
  if (area.Empty()) area = device_->Geometry(TCaptureSetup::From(settings_).Area).Area;
  input_->SetOrigin(area.X, area.Y);
  const int x = data.Get("x").AsInteger(), y = data.Get("y").AsInteger();
  if (const TValue* w = data.Find("w"); IsInteger(w)) {
    input_->MouseWheel(user, w->AsInteger());
    return;
  }
  const TValue* d = data.Find("d");
  const TValue* u = data.Find("u");
  if (IsInteger(d) || IsInteger(u)) {
    const auto button = ButtonOf((IsInteger(d) ? d : u)->AsInteger());
    if (!button) return;
    input_->MouseButton(user, *button, IsInteger(d), x, y);
  } else if (data.Has("x") && data.Has("y")) {
    input_->MouseMove(user, x, y);
  } else {
    return;
  }
  capture_->Cursor().NoteRemoteMove(user, input_->LastX(), input_->LastY());
}

void TPDesktopHost::HandleKey(const std::string& user, const TFunction& data) {
  std::lock_guard lock(mu_);
  if (!input_) return;
  auto key_of = [&](const char* name) -> std::optional<uint16_t> {
    const TValue* v = data.Find(name);
    if (!IsInteger(v) || v->AsLargeInt() < 0 || v->AsLargeInt() > 0xFF) return std::nullopt;
    return static_cast<uint16_t>(v->AsInteger());
  };
  if (const auto k = key_of("d")) return input_->KeyDown(user, *k);
  if (const auto k = key_of("u")) return input_->KeyUp(user, *k);
  if (const TValue* p = data.Find("p"); IsText(p)) {
    return input_->TypeText(user, Utf32(p->TextRef()), key_of("k").value_or(0));
  }
  if (const auto k = key_of("lw")) return input_->WinCombo(user, false, *k);
  if (const auto k = key_of("rw")) return input_->WinCombo(user, true, *k);
  if (const TValue* s = data.Find("s"); IsText(s)) {
    input_->Special(user, s->AsText());
    if (s->AsText() == "COPY" && !Modules().empty()) {
      // The program that holds the selection needs a moment to answer the Ctrl+C.
      copy_timer_.expires_after(milliseconds(250));
      std::weak_ptr<TPModule> weak = weak_from_this();
      copy_timer_.async_wait([weak, user](const boost::system::error_code& ec) {
        if (ec) return;
        if (const auto self = std::static_pointer_cast<TPDesktopHost>(weak.lock()))
          self->SendCopiedFiles(user);
      });
    }
  }
}

void TPDesktopHost::SendCopiedFiles(const std::string& user) {
  std::shared_ptr<IClipboard> clipboard;
  {
    std::lock_guard lock(cs2_);
    clipboard = clipboard_;
  }
  if (!clipboard || !IsSubscriber(user) || !MayControl(user)) return;
  std::weak_ptr<TPModule> weak = weak_from_this();
  clipboard->Read([weak, user](std::string data) {
    const auto self = weak.lock();
    if (!self || data.empty()) return;
    bool ok = false;
    const std::vector<std::string> files = LocalFilesOf(DecodeClipboard(data, ok));
    if (!ok || files.empty()) return;
    for (const auto& m : self->Modules()) m->HandleSendFiles(user, files);
  });
}

void TPDesktopHost::HandleClipboard(const std::string& user, const TFunction& data) {
  std::string text;
  if (const TValue* s = data.Find("s"); s && !s->IsNull()) {
    if (!IsText(s) && s->Kind() != TValueKind::Bytes) return;
    bool ok = false;
    DecodeClipboard(s->TextRef(), ok);
    if (!ok) return;
    text = s->TextRef();
  }
  std::shared_ptr<IClipboard> clipboard;
  {
    std::lock_guard lock(cs2_);
    clipboards_[UpperCase(user)] = text;
    clipboard = clipboard_;
  }
  if (clipboard) clipboard->Write(std::move(text));
}

void TPDesktopHost::AnswerClipboard(const std::string& user) {
  std::shared_ptr<IClipboard> clipboard;
  {
    std::lock_guard lock(cs2_);
    clipboard = clipboard_;
  }
  if (!clipboard) return;
  std::weak_ptr<TPModule> weak = weak_from_this();
  clipboard->Read([weak, user](std::string data) {
    const auto self = std::static_pointer_cast<TPDesktopHost>(weak.lock());
    if (!self) return;
    {
      std::lock_guard lock(self->cs2_);
      std::string& last = self->clipboards_[UpperCase(user)];
      if (last == data) return;
      last = data;
    }
    const auto client = self->Client();
    if (!client) return;
    TFunction answer(desk::kClipboard);
    if (!data.empty()) answer.Append("s", TValue::String(std::move(data)));
    client->SendToUser(user, std::move(answer));
  });
}

// --- the frame clock -------------------------------------------------------------------
//
// The host paces its own frames and grabs each one once, right before it is queued. While
// the put channel is idle the timer looks for changes; once a frame is on its way, the
// channel's next turn (HandleCanSend) brings the next one, so a slow viewer gets fewer and
// fresher frames rather than a queue of old ones, and a still screen sends nothing at all.

milliseconds TPDesktopHost::IdleLook() const {
  const int sleep = FrameSleepMs(settings_.GFrameRate);
  return milliseconds(sleep > 0 ? sleep : FramePauseMs(settings_.GFrameRate));
}

void TPDesktopHost::TakeRestart() {
  if (!restart_requested_) return;
  capture_ = std::make_unique<TScreenCapture>(*device_, TCaptureSetup::From(settings_));
  restart_requested_ = false;
}

void TPDesktopHost::ArmTimer(milliseconds after) {
  if (timer_armed_) return;
  timer_armed_ = true;
  timer_.expires_after(after);
  std::weak_ptr<TPModule> weak = weak_from_this();
  timer_.async_wait([weak](const boost::system::error_code& ec) {
    if (ec) return;
    if (const auto self = std::static_pointer_cast<TPDesktopHost>(weak.lock())) self->OnTimer();
  });
}

void TPDesktopHost::OnTimer() {
  std::lock_guard lock(mu_);
  timer_armed_ = false;
  if (frame_queued_ || frame_on_way_) return;  // the channel's turn brings the next frame
  SendFrame(false);
}

void TPDesktopHost::HandleCanSend() {
  std::lock_guard lock(mu_);
  if (frame_queued_) {
    // This turn's "Put" carries the frame the timer queued; the next turn is the next frame's.
    frame_queued_ = false;
    frame_on_way_ = true;
    return;
  }
  frame_on_way_ = false;
  if (!capture_ || SubscriberCount() == 0) return;
  if (FrameSleepMs(settings_.GFrameRate) > 0) return ArmTimer(IdleLook());
  const auto due = last_grab_ + milliseconds(FramePauseMs(settings_.GFrameRate));
  const auto now = TClock::now();
  if (now < due)
    return ArmTimer(std::chrono::duration_cast<milliseconds>(due - now) + milliseconds(1));
  SendFrame(true);
}

void TPDesktopHost::SendFrame(bool in_turn) {
  if (!capture_ || SubscriberCount() == 0) return;
  const auto client = Client();
  if (!client) return;
  TakeRestart();
  last_grab_ = TClock::now();
  std::string screen = capture_->Capture();
  std::string cursor = capture_->CaptureCursor();
  if (screen.empty() && cursor.empty()) return ArmTimer(IdleLook());
  (in_turn ? frame_on_way_ : frame_queued_) = true;
  client->SendToMyGroup(desk::kGroupDesk, Frame(desk::kNext, std::move(screen), std::move(cursor)));
}

}  // namespace talvenor::remote
