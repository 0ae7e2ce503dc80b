#pragma once
// The window-side link of one viewed desktop: it plays the host's frames back into an image
// for the viewer (TPDesktopViewer), keeps the remote cursor ready to draw, and turns the
// viewer's mouse and keyboard into input messages by the control mode: no input at all,
// or input once the user clicks or types in the viewer (manual and automatic), or also
// plain mouse moves (full control).
//
// Threads: notices run on the portal client's receive strand and decode there, under the
// link's lock; the events (OnOpen ... OnChanged) run through the UI executor given at
// construction; the input operations and the drawing access are for the UI thread.

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "client/remote/control/desktop_control_link.h"
#include "client/remote/control/screen_playback.h"
#include "net/executor.h"

namespace talvenor::remote {

enum TPDesktopControlMode { ptNoControl, ptManualControl, ptAutoControl, ptFullControl };

enum TRemoteCursorMarkStyle { rcm_None, rcm_Circle, rcm_Square, rcm_Cross };

struct TRemoteCursorMark {
  TRemoteCursorMarkStyle Style = rcm_Circle;
  int Size = 3;
  QColor Color1 = QColor(128, 0, 0);  // fill
  QColor Color2 = QColor(255, 0, 0);  // outline
};

// What the viewer draws, as of the last frame.
struct TScreenView {
  const QImage& Image;
  const TRemoteCursor& Cursor;
  const QImage& CursorImage;  // the custom shape, ARGB; null for a standard one
  bool Foreign;               // the cursor was last moved by someone else
  bool InControl;
};

class TPDesktopControlUI : public TAbsPDesktopControlUI {
 public:
  explicit TPDesktopControlUI(net::TExecutor ui);

  TPDesktopControlMode ControlMode() const;
  void SetControlMode(TPDesktopControlMode mode);
  bool SmoothScale() const;
  void SetSmoothScale(bool on);
  bool ExactCursor() const;
  void SetExactCursor(bool on);
  TRemoteCursorMark MarkRemoteCursor() const;
  void SetMarkRemoteCursor(const TRemoteCursorMark& mark);

  bool HaveScreen() const;
  int ScreenWidth() const;
  int ScreenHeight() const;
  bool InControl() const;

  // Events, on the UI thread. OnChanged: the image rectangle that changed (empty when only
  // the cursor did) and whether the cursor changed.
  std::function<void()> OnOpen, OnClose, OnError, OnLogOut;
  std::function<void(QRect dirty, bool cursor)> OnChanged;
  std::function<void(int message)> OnMessage;

  // Runs `draw` with the screen under the link's lock (UI thread, from a paint handler).
  void Draw(const std::function<void(const TScreenView&)>& draw) const;

  // Input from the viewer, in remote screen pixels. Each does what the control mode allows.
  void MouseDown(int x, int y, uint8_t shift, TMouseButton button);
  void MouseUp(int x, int y, uint8_t shift, TMouseButton button);
  void MouseMove(int x, int y, uint8_t shift);
  void MouseWheel(int delta, uint8_t shift);
  void KeyDown(uint16_t key, uint8_t shift, char32_t ch);
  void KeyUp(uint16_t key, uint8_t shift, char32_t ch);
  // The window lost the foreground or was hidden, or the pointer left the viewer: held
  // modifiers are let go on the host and control ends.
  void Deactivate();

  // TAbsPDesktopControlUI notices (receive strand).
  void Call_LogOut() override;
  void Call_Error() override;
  void Call_Open() override;
  void Call_Close() override;
  void Call_Data(const std::string& screen, const std::string& cursor) override;
  void Call_Message(int message) override;

 private:
  void Post(std::function<void()> fn);
  // Takes control for mouse or keyboard input; false in ptNoControl or without a screen.
  bool Take(bool mouse);

  const net::TExecutor ui_;
  mutable std::mutex mu_;  // the screen, the cursor image and the settings
  TScreenPlayback playback_;
  QImage image_;
  QImage cursor_image_;
  std::string local_login_;
  TPDesktopControlMode mode_ = ptNoControl;
  bool smooth_ = false;
  bool exact_cursor_ = false;
  TRemoteCursorMark mark_;

  // Input state (UI thread).
  bool mouse_control_ = false, key_control_ = false;
  int last_x_ = -1, last_y_ = -1;
  std::set<TMouseButton> buttons_;
  std::set<uint16_t> modifiers_;  // held Shift, Ctrl, Alt and Windows keys
};

}  // namespace talvenor::remote
