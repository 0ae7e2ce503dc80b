#include "client/remote/control/ui/desktop_control_ui.h"

#include <algorithm>

#include "client/remote/control/desktop_control.h"
#include "client/remote/control/ui/screen_image.h"
#include "client/remote/desktop/vk_codes.h"
#include "client/remote/portal/abs_portal_client.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

QImage CursorImageOf(const TRemoteCursor& c) {
  if (c.IsStandard || c.Image.Width <= 0 || c.Image.Height <= 0) return {};
  QImage img(c.Image.Width, c.Image.Height, QImage::Format_ARGB32);
  for (int y = 0; y < c.Image.Height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < c.Image.Width; ++x) row[x] = c.Image.At(x, y);
  }
  return img;
}

}  // namespace

TPDesktopControlUI::TPDesktopControlUI(net::TExecutor ui) : ui_(std::move(ui)) {}

// --- settings -----------------------------------------------------------------------------

TPDesktopControlMode TPDesktopControlUI::ControlMode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

void TPDesktopControlUI::SetControlMode(TPDesktopControlMode mode) {
  {
    std::lock_guard lock(mu_);
    mode_ = mode;
  }
  if (mode == ptNoControl) Deactivate();
}

bool TPDesktopControlUI::SmoothScale() const {
  std::lock_guard lock(mu_);
  return smooth_;
}

void TPDesktopControlUI::SetSmoothScale(bool on) {
  std::lock_guard lock(mu_);
  smooth_ = on;
}

bool TPDesktopControlUI::ExactCursor() const {
  std::lock_guard lock(mu_);
  return exact_cursor_;
}

void TPDesktopControlUI::SetExactCursor(bool on) {
  std::lock_guard lock(mu_);
  exact_cursor_ = on;
}

TRemoteCursorMark TPDesktopControlUI::MarkRemoteCursor() const {
  std::lock_guard lock(mu_);
  return mark_;
}

void TPDesktopControlUI::SetMarkRemoteCursor(const TRemoteCursorMark& mark) {
  std::lock_guard lock(mu_);
  mark_ = mark;
}

bool TPDesktopControlUI::HaveScreen() const {
  std::lock_guard lock(mu_);
  return playback_.HaveScreen();
}

int TPDesktopControlUI::ScreenWidth() const {
  std::lock_guard lock(mu_);
  return playback_.Width();
}

int TPDesktopControlUI::ScreenHeight() const {
  std::lock_guard lock(mu_);
  return playback_.Height();
}

bool TPDesktopControlUI::InControl() const {
  return mouse_control_ || key_control_;
}

void TPDesktopControlUI::Draw(const std::function<void(const TScreenView&)>& draw) const {
  std::lock_guard lock(mu_);
  const TRemoteCursor& c = playback_.Cursor();
  const bool foreign = !SameText(c.User, local_login_);
  draw(TScreenView{image_, c, cursor_image_, foreign, mouse_control_ || key_control_});
}

// --- notices (receive strand) ---------------------------------------------------------------

void TPDesktopControlUI::Post(std::function<void()> fn) {
  if (!ui_) return;
  // The link may be let go by the window before the task runs: the task holds it.
  auto self = std::static_pointer_cast<TPDesktopControlUI>(shared_from_this());
  ui_([self, fn = std::move(fn)] { fn(); });
}

void TPDesktopControlUI::Call_LogOut() {
  Post([this] {
    if (OnLogOut) OnLogOut();
  });
}

void TPDesktopControlUI::Call_Error() {
  Post([this] {
    if (OnError) OnError();
  });
}

void TPDesktopControlUI::Call_Open() {
  {
    std::lock_guard lock(mu_);
    if (const auto module = Module())
      if (const auto client = module->Client()) local_login_ = client->LoginUserName();
  }
  Post([this] {
    if (OnOpen) OnOpen();
  });
}

void TPDesktopControlUI::Call_Close() {
  Post([this] {
    mouse_control_ = key_control_ = false;
    buttons_.clear();
    modifiers_.clear();
    if (OnClose) OnClose();
  });
}

void TPDesktopControlUI::Call_Data(const std::string& screen, const std::string& cursor) {
  QRect dirty;
  bool cursor_changed = false;
  {
    std::lock_guard lock(mu_);
    TScreenPlayback::TChange change;
    try {
      change = playback_.Apply(screen, cursor);
    } catch (const std::exception&) {
      // What the frame wrote before it failed is shown; the next frames bring the rest.
      change.Screen = true;
      change.Dirty = {0, 0, playback_.Width(), playback_.Height()};
    }
    if (change.Screen) {
      const TDirtyRect& d = change.Dirty;
      dirty = QRect(QPoint(d.Left, d.Top), QPoint(d.Right - 1, d.Bottom - 1));
      UpdateScreenImage(playback_.Decoder(),
                        change.NewImage ? QRect(0, 0, INT16_MAX, INT16_MAX) : dirty, image_);
    }
    if (change.Cursor) cursor_image_ = CursorImageOf(playback_.Cursor());
    cursor_changed = change.Cursor;
    if (!change.Screen && !change.Cursor) return;
  }
  Post([this, dirty, cursor_changed] {
    if (OnChanged) OnChanged(dirty, cursor_changed);
  });
}

void TPDesktopControlUI::Call_Message(int message) {
  {
    std::lock_guard lock(mu_);
    switch (message) {
      case uiSmoothScaleOff: smooth_ = false; break;
      case uiSmoothScaleOn: smooth_ = true; break;
      case uiExactCursorOff: exact_cursor_ = false; break;
      case uiExactCursorOn: exact_cursor_ = true; break;
      case uiNoControl: mode_ = ptNoControl; break;
      case uiManualControl: mode_ = ptManualControl; break;
      case uiAutoControl: mode_ = ptAutoControl; break;
      case uiFullControl: mode_ = ptFullControl; break;
      case uiMapKeysOff: SetMapKeys(false); break;
      case uiMapKeysOn: SetMapKeys(true); break;
      default: break;
    }
  }
  Post([this, message] {
    if (message == uiNoControl) Deactivate();
    if (OnMessage) OnMessage(message);
  });
}

// --- input (UI thread) -----------------------------------------------------------------------

bool TPDesktopControlUI::Take(bool mouse) {
  {
    std::lock_guard lock(mu_);
    if (mode_ == ptNoControl || !playback_.HaveScreen()) return false;
  }
  const bool before = InControl();
  (mouse ? mouse_control_ : key_control_) = true;
  if (!before) ControlStart();
  return true;
}

void TPDesktopControlUI::MouseDown(int x, int y, uint8_t shift, TMouseButton button) {
  if (!Take(true)) return;
  buttons_.insert(button);
  last_x_ = x;
  last_y_ = y;
  SendMouseDown(x, y, shift, button);
}

void TPDesktopControlUI::MouseUp(int x, int y, uint8_t shift, TMouseButton button) {
  if (!mouse_control_) return;
  buttons_.erase(button);
  last_x_ = x;
  last_y_ = y;
  SendMouseUp(x, y, shift, button);
}

void TPDesktopControlUI::MouseMove(int x, int y, uint8_t shift) {
  bool full = false;
  {
    std::lock_guard lock(mu_);
    if (!playback_.HaveScreen()) return;
    full = mode_ == ptFullControl;
  }
  if (full && !mouse_control_) {
    if (!Take(true)) return;
    last_x_ = last_y_ = -1;
  }
  if (!mouse_control_ || (x == last_x_ && y == last_y_)) return;
  last_x_ = x;
  last_y_ = y;
  SendMouseMove(x, y, shift);
}

void TPDesktopControlUI::MouseWheel(int delta, uint8_t shift) {
  if (!Take(true)) return;
  SendMouseWheel(delta, shift);
}

void TPDesktopControlUI::KeyDown(uint16_t key, uint8_t shift, char32_t ch) {
  if (key == 0 || !Take(false)) return;
  if (vk::IsModifier(key)) modifiers_.insert(key);
  SendKeyDown(key, shift, ch);
}

void TPDesktopControlUI::KeyUp(uint16_t key, uint8_t shift, char32_t ch) {
  if (key == 0 || !key_control_) return;
  modifiers_.erase(key);
  // The viewer's own desktop took the Tab's press (a window switch): the host gets both.
  if (key == vk::kTab) SendKeyDown(key, shift, ch);
  SendKeyUp(key, shift, ch);
}

void TPDesktopControlUI::Deactivate() {
  if (InControl()) {
    for (TMouseButton b : buttons_) SendMouseUp(std::max(last_x_, 0), std::max(last_y_, 0), 0, b);
    for (uint16_t key : modifiers_) {
      // A lone Alt press and release would open the host window's menu: another press
      // and release after it closes it again.
      SendKeyUp(key, 0, 0);
      if (vk::IsAlt(key)) {
        SendKeyDown(key, 0, 0);
        SendKeyUp(key, 0, 0);
      }
    }
    mouse_control_ = key_control_ = false;
    ControlStop();
  }
  modifiers_.clear();
  buttons_.clear();
  last_x_ = last_y_ = -1;
}

}  // namespace talvenor::remote
