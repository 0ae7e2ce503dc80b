#pragma once
// The window that shows and drives one user's desktop: the viewer in a scroll box, a tool bar
// that floats at the top centre (shown when the pointer reaches it, hidden after a while or
// by a click on the viewer), full screen on the screen that holds the window, scaled or
// natural size (control_host_layout.h), and the keyboard: Win+W and Win+S change the view,
// and while the window is active in control mode with the pointer over the viewer, or full
// screen, the keyboard is grabbed so that the desktop's own shortcuts go to the remote one;
// Ctrl+Alt alone lets it go (control_host_keys.h).
//
// The caption tells the session's state: "Удаленное управление (user)", then " - Закрыт HOST"
// when the host ended it or " - Отсоединен" when the connection failed; the window stays until
// the administrator closes it, and a log-out of the portal closes it. Closing shows the remote
// wallpaper again if it was hidden here, and lets go of the link (CloseAndClear).
//
// UI thread. The link must be registered with the control and named; the window takes over
// its events (OnOpen ... OnMessage) and clears them when it goes.

#include <QFrame>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "client/remote/control/ui/desktop_control_ui.h"
#include "client/remote/control_host_keys.h"
#include "client/remote/control_host_layout.h"

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;

namespace talvenor::remote {

class TPDesktopViewer;

class TfrmControlHost : public QWidget {
  Q_OBJECT

 public:
  // `ini`: "ConfigHost.ini", where the settings button keeps this user's settings.
  TfrmControlHost(std::shared_ptr<TPDesktopControlUI> link, std::filesystem::path ini,
                  QWidget* parent = nullptr);
  ~TfrmControlHost() override;

  const std::shared_ptr<TPDesktopControlUI>& Link() const { return link_; }
  std::string UserName() const { return user_; }
  TSessionView View() const { return view_; }
  bool KeyboardGrabbed() const { return grabbed_; }

  // The parts, named as the tool bar's hints and the tests know them.
  QScrollArea* sbScroll = nullptr;
  TPDesktopViewer* pImage = nullptr;
  QFrame* TB = nullptr;
  QToolButton* btnFullScreen = nullptr;
  QToolButton* btnCopy = nullptr;
  QToolButton* btnWallpaper = nullptr;
  QToolButton* btnSettings = nullptr;
  QToolButton* btnCloseConnection = nullptr;
  QToolButton* btnSpecialKeys = nullptr;
  QTimer* DesktopTimer = nullptr;
  QTimer* TimerHidePanel = nullptr;
  QLabel* lblNotice = nullptr;

 signals:
  // Local files dropped on the window while the session is open, for the user's inbox.
  void filesDropped(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildToolBar();
  void LinkOpened();
  void LinkEnded(const QString& suffix);
  void Changed();
  void SetView(TSessionView view);
  void Relayout();
  void PlaceToolBar();
  TLayoutSize Remote() const;  // the remote screen at natural size, in logical pixels
  TLayoutSize LocalScreen() const;
  bool KeyEvent(QKeyEvent* event, bool down);
  void Command(TSessionCommand command);
  void Deactivated();
  void UpdateGrab();
  void Notice(const QString& text);
  void ToggleWallpaper();
  void EditSettings();

  std::shared_ptr<TPDesktopControlUI> link_;
  const std::filesystem::path ini_;
  const std::string user_;
  QString caption_;
  TSessionView view_;
  TSessionKeys keys_;
  QSize remote_;               // the remote screen in pixels, once there is one
  bool first_data_ = false;    // the next frame with a screen sizes the window
  bool open_ = false;          // between the link's open and its end
  bool wallpaper_hidden_ = false;
  bool close_on_logout_ = false;
  bool pointer_over_viewer_ = false;
  bool grabbed_ = false;
  bool grab_let_go_ = false;   // Ctrl+Alt let it go: not again until the user comes back
  bool grab_refusal_told_ = false;
};

}  // namespace talvenor::remote
