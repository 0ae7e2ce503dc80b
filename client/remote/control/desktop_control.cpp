#include "client/remote/control/desktop_control.h"

#include <stdexcept>
#include <vector>

#include "client/remote/desktop/clipboard_data.h"
#include "client/remote/desktop/desktop_messages.h"
#include "client/remote/portal/abs_portal_client.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

int ButtonCode(TMouseButton b) {
  switch (b) {
    case TMouseButton::Left: return desk::kButtonLeft;
    case TMouseButton::Right: return desk::kButtonRight;
    case TMouseButton::Middle: return desk::kButtonMiddle;
  }
  return desk::kButtonLeft;
}

bool IsText(const TValue* v) {
  return v && (v->Kind() == TValueKind::Text || v->Kind() == TValueKind::String ||
               v->Kind() == TValueKind::Bytes);
}

}  // namespace

void TPDesktopControl::SetClipboard(std::shared_ptr<IClipboard> clipboard) {
  std::lock_guard lock(mu_);
  clipboard_ = std::move(clipboard);
}

void TPDesktopControl::SetLog(std::function<void(const std::string&)> log) {
  std::lock_guard lock(mu_);
  log_ = std::move(log);
}

void TPDesktopControl::SetClock(std::function<TClock::time_point()> now) {
  std::lock_guard lock(mu_);
  now_ = std::move(now);
}

void TPDesktopControl::Log(const std::string& line) const {
  std::function<void(const std::string&)> log;
  {
    std::lock_guard lock(mu_);
    log = log_;
  }
  if (log) log(line);
}

bool TPDesktopControl::TakeRequest(const std::string& user) {
  std::lock_guard lock(mu_);
  const auto it = asked_.find(UpperCase(user));
  if (it == asked_.end()) return false;
  const bool fresh = now_() - it->second <= kAskValidity;
  asked_.erase(it);
  return fresh;
}

bool TPDesktopControl::RenewRequest(const std::string& user) {
  std::lock_guard lock(mu_);
  const auto it = asked_.find(UpperCase(user));
  if (it == asked_.end() || now_() - it->second > kAskValidity) return false;
  it->second = now_();
  return true;
}

bool TPDesktopControl::InControl(const std::string& user) const {
  std::lock_guard lock(mu_);
  const auto it = in_control_.find(UpperCase(user));
  return it != in_control_.end() && it->second;
}

std::shared_ptr<TAbsPDesktopControlUI> TPDesktopControl::UI(const std::string& user) const {
  std::lock_guard lock(csui_);
  const auto it = uis_.find(UpperCase(user));
  return it == uis_.end() ? nullptr : it->second;
}

void TPDesktopControl::RegisterUI(const std::string& user,
                                  std::shared_ptr<TAbsPDesktopControlUI> link) {
  std::shared_ptr<TAbsPDesktopControlUI> replaced;
  {
    std::lock_guard lock(csui_);
    auto& slot = uis_[UpperCase(user)];
    if (slot != link) replaced = std::move(slot);
    slot = std::move(link);
  }
  if (replaced) replaced->Unregistered();
}

void TPDesktopControl::UnregisterUI(const std::string& user, const TAbsPDesktopControlUI* link) {
  std::lock_guard lock(csui_);
  const auto it = uis_.find(UpperCase(user));
  if (it != uis_.end() && it->second.get() == link) uis_.erase(it);
}

void TPDesktopControl::Notice(const std::string& user,
                              const std::function<void(TAbsPDesktopControlUI&)>& fn) {
  const auto link = UI(user);
  if (!link) return;
  link->BeginUse();
  try {
    fn(*link);
  } catch (...) {
    link->EndUse();
    throw;
  }
  link->EndUse();
}

void TPDesktopControl::NoticeAll(const std::function<void(TAbsPDesktopControlUI&)>& fn) {
  std::vector<std::shared_ptr<TAbsPDesktopControlUI>> links;
  {
    std::lock_guard lock(csui_);
    for (const auto& [key, link] : uis_) links.push_back(link);
  }
  for (const auto& link : links) {
    link->BeginUse();
    fn(*link);
    link->EndUse();
  }
}

void TPDesktopControl::Send(const std::string& user, TFunction f) {
  if (const auto client = Client()) client->SendToUser(user, std::move(f));
}

// --- opening and closing ----------------------------------------------------------------

void TPDesktopControl::Open(const std::string& user) {
  std::shared_ptr<IClipboard> clipboard;
  {
    std::lock_guard lock(mu_);
    clipboards_.erase(UpperCase(user));
    asked_[UpperCase(user)] = now_();
    clipboard = clipboard_;
  }
  // A fresh session: nothing of an earlier one is pushed to the host by mistake.
  if (clipboard) clipboard->Write({});
  Send(user, TFunction(desk::kDesk));
}

void TPDesktopControl::Close(const std::string& user) {
  const auto client = Client();
  if (!client) return;
  client->LockSender();
  client->LeaveUserGroup(user, desk::kGroupDesk);
  client->LeaveUserGroup(user, desk::kGroupInit);
  client->UnLockSender();
}

void TPDesktopControl::HandleJoinedUsersGroup(const std::string& group, const TValue& info,
                                              const std::string& user) {
  TPModule::HandleJoinedUsersGroup(group, info, user);
  if (SameText(group, desk::kGroupDesk)) {
    AddSubscriber(user);
    return;
  }
  if (!SameText(group, desk::kGroupInit) || IsSubscriber(user)) return;
  if (!TakeRequest(user)) {
    Log("remote control: " + user + " offered its desktop unasked; left");
    return Close(user);
  }
  if (!QueryAccess(user)) return Close(user);
  {
    std::lock_guard lock(mu_);
    in_control_[UpperCase(user)] = true;
  }
  if (On_DesktopOpen) On_DesktopOpen(user);
  if (!UI(user) && OnNewUI) OnNewUI(user);
  Notice(user, [](TAbsPDesktopControlUI& ui) { ui.Call_Open(); });
}

void TPDesktopControl::Closed(const std::string& user) {
  {
    std::lock_guard lock(mu_);
    if (in_control_.erase(UpperCase(user)) == 0) return;
  }
  if (On_DesktopClose) On_DesktopClose(user);
  Notice(user, [](TAbsPDesktopControlUI& ui) { ui.Call_Close(); });
}

void TPDesktopControl::HandleLeftUsersGroup(const std::string& group, const std::string& user) {
  TPModule::HandleLeftUsersGroup(group, user);
  if (SameText(group, desk::kGroupDesk)) {
    if (RemoveSubscriber(user)) Closed(user);
  } else if (SameText(group, desk::kGroupInit) && !IsSubscriber(user)) {
    Closed(user);
  }
}

void TPDesktopControl::HandleModuleReset() {
  TPModule::HandleModuleReset();
  std::lock_guard lock(mu_);
  in_control_.clear();
  clipboards_.clear();
  // The requests stay: one made while the portal client was still signing in goes out
  // after this reset, and its answer must find it (they run out by themselves).
  keys_ = {};
}

void TPDesktopControl::HandleLogOut() {
  NoticeAll([](TAbsPDesktopControlUI& ui) { ui.Call_LogOut(); });
}

void TPDesktopControl::HandleError(const std::string&) {
  NoticeAll([](TAbsPDesktopControlUI& ui) { ui.Call_Error(); });
}

void TPDesktopControl::HandleFatalError(const std::string&) {
  NoticeAll([](TAbsPDesktopControlUI& ui) { ui.Call_Error(); });
}

// --- receiving --------------------------------------------------------------------------

void TPDesktopControl::HandleUserData(const std::string& user, const TFunction& data) {
  if (!InControl(user)) {
    // A refusal answers a request: it comes from a host that has not admitted us.
    if (SameText(data.Name, desk::kAsking) && RenewRequest(user) && OnAsking) OnAsking(user);
    if (SameText(data.Name, desk::kRefused) && TakeRequest(user) && OnRefused) {
      const TValue* text = data.Find(desk::kRefusedText);
      OnRefused(user, IsText(text) ? text->TextRef() : std::string());
    }
    return;
  }
  if (SameText(data.Name, desk::kDesk)) {
    if (data.empty()) return;
    std::string screen, cursor;
    if (const TValue* v = data.Find(desk::kInit); IsText(v)) {
      screen = v->TextRef();
    } else if (const TValue* n = data.Find(desk::kNext); IsText(n)) {
      screen = n->TextRef();
    }
    if (const TValue* c = data.Find(desk::kCursor); IsText(c)) cursor = c->TextRef();
    if (On_DesktopData) On_DesktopData(user, screen, cursor);
    Notice(user, [&](TAbsPDesktopControlUI& ui) { ui.Call_Data(screen, cursor); });
    return;
  }
  if (SameText(data.Name, desk::kClipboard)) {
    std::string text;
    if (const TValue* s = data.Find("s"); s && !s->IsNull()) {
      if (!IsText(s)) return;
      bool ok = false;
      DecodeClipboard(s->TextRef(), ok);
      if (!ok) return;
      text = s->TextRef();
    }
    std::shared_ptr<IClipboard> clipboard;
    {
      std::lock_guard lock(mu_);
      clipboards_[UpperCase(user)] = text;
      clipboard = clipboard_;
    }
    if (clipboard) clipboard->Write(std::move(text));
  }
}

// --- input ------------------------------------------------------------------------------

void TPDesktopControl::SendMouseDown(const std::string& user, int x, int y, uint8_t,
                                     TMouseButton button) {
  Send(user, TFunction(desk::kMouse, {{"d", ButtonCode(button)}, {"x", x}, {"y", y}}));
}

void TPDesktopControl::SendMouseUp(const std::string& user, int x, int y, uint8_t,
                                   TMouseButton button) {
  Send(user, TFunction(desk::kMouse, {{"u", ButtonCode(button)}, {"x", x}, {"y", y}}));
}

void TPDesktopControl::SendMouseMove(const std::string& user, int x, int y, uint8_t) {
  Send(user, TFunction(desk::kMouse, {{"x", x}, {"y", y}}));
}

void TPDesktopControl::SendMouseWheel(const std::string& user, int wheel, uint8_t) {
  Send(user, TFunction(desk::kMouse, {{"w", wheel}}));
}

void TPDesktopControl::SendKeyDown(const std::string& user, bool map_keys, uint16_t key,
                                   uint8_t shift, char32_t ch) {
  std::optional<TFunction> msg;
  {
    std::lock_guard lock(mu_);
    msg = KeyDownMessage(keys_, map_keys, key, shift, ch);
  }
  if (msg) Send(user, std::move(*msg));
}

void TPDesktopControl::SendKeyUp(const std::string& user, bool map_keys, uint16_t key,
                                 uint8_t shift, char32_t ch) {
  std::optional<TFunction> msg;
  {
    std::lock_guard lock(mu_);
    msg = KeyUpMessage(keys_, map_keys, key, shift, ch);
  }
  if (msg) Send(user, std::move(*msg));
}

void TPDesktopControl::Send_SpecialKey(const std::string& user, const std::string& key) {
  Send(user, TFunction(desk::kKey, {{"s", key}}));
}

void TPDesktopControl::ControlStart(const std::string& user) {
  std::shared_ptr<IClipboard> clipboard;
  {
    std::lock_guard lock(mu_);
    clipboard = clipboard_;
  }
  if (!clipboard) return;
  std::weak_ptr<TPModule> weak = weak_from_this();
  clipboard->Read([weak, user](std::string data) {
    const auto self = std::static_pointer_cast<TPDesktopControl>(weak.lock());
    if (!self) return;
    {
      std::lock_guard lock(self->mu_);
      std::string& last = self->clipboards_[UpperCase(user)];
      if (last == data) return;
      last = data;
    }
    TFunction f(desk::kClipboard);
    if (!data.empty()) f.Append("s", TValue::String(std::move(data)));
    self->Send(user, std::move(f));
  });
}

void TPDesktopControl::ControlStop(const std::string& user) {
  Send(user, TFunction(desk::kGetClipboard));
}

// --- settings ---------------------------------------------------------------------------

void TPDesktopControl::ChgDesktop_Begin() {
  std::lock_guard lock(mu_);
  ++chg_count_;
}

void TPDesktopControl::ChgDesktop_End(const std::string& user) {
  if (user.empty()) throw std::invalid_argument("UserName required in the ChgDesktop_End method.");
  TRecord fields;
  {
    std::lock_guard lock(mu_);
    if (chg_count_ > 0) --chg_count_;
    if (chg_count_ > 0 || chg_.empty()) return;
    fields = std::move(chg_);
    chg_ = TRecord();
  }
  Send(user, TFunction(desk::kChangeDesktop, std::move(fields)));
}

void TPDesktopControl::SetChg(const std::string& user, const char* field, TValue value) {
  ChgDesktop_Begin();
  {
    std::lock_guard lock(mu_);
    chg_.Set(field, std::move(value));
  }
  ChgDesktop_End(user);
}

void TPDesktopControl::ChgDesktop_ColorLimit(const std::string& user, TrdColorLimit v) {
  SetChg(user, kChgColor, int32_t{v});
}
void TPDesktopControl::ChgDesktop_ColorLowLimit(const std::string& user, TrdLowColorLimit v) {
  SetChg(user, kChgColorLow, int32_t{v});
}
void TPDesktopControl::ChgDesktop_ColorReducePercent(const std::string& user, int v) {
  SetChg(user, kChgColorPercent, int32_t{v});
}
void TPDesktopControl::ChgDesktop_FrameRate(const std::string& user, TrdFrameRate v) {
  SetChg(user, kChgFrame, int32_t{v});
}
void TPDesktopControl::ChgDesktop_SendScreenInBlocks(const std::string& user, TrdScreenBlocks v) {
  SetChg(user, kChgBlocks, int32_t{v});
}
void TPDesktopControl::ChgDesktop_SendScreenRefineBlocks(const std::string& user,
                                                         TrdScreenBlocks v) {
  SetChg(user, kChgBlocks2, int32_t{v});
}
void TPDesktopControl::ChgDesktop_SendScreenRefineDelay(const std::string& user, int v) {
  SetChg(user, kChgRefineDelay, int32_t{v});
}
void TPDesktopControl::ChgDesktop_SendScreenSizeLimit(const std::string& user, TrdScreenLimit v) {
  SetChg(user, kChgLimit, int32_t{v});
}
void TPDesktopControl::ChgDesktop_UseMirrorDriver(const std::string& user, bool v) {
  SetChg(user, kChgMirror, v);
}
void TPDesktopControl::ChgDesktop_UseMouseDriver(const std::string& user, bool v) {
  SetChg(user, kChgMouse, v);
}
void TPDesktopControl::ChgDesktop_CaptureAllMonitors(const std::string& user, bool v) {
  SetChg(user, kChgMonitors, v);
}
void TPDesktopControl::ChgDesktop_CaptureLayeredWindows(const std::string& user, bool v) {
  SetChg(user, kChgLayered, v);
}

void TPDesktopControl::NotifyUI(int message) {
  NoticeAll([message](TAbsPDesktopControlUI& ui) { ui.Call_Message(message); });
}

}  // namespace talvenor::remote
