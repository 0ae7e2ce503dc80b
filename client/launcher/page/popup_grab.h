#pragma once
// Keeps a pop-up menu closable whatever another client grabbed. A middle click on the empty
// desktop opens the window manager's own menu too, and the manager holds the pointer and
// the keyboard while it is up: the menu shown at the same moment gets no grab, so neither
// Esc nor a click elsewhere reaches it, and it stays on the screen. While the menu is
// shown, its grab is asked for again until the display gives it. GUI thread.

#include <QObject>
#include <QTimer>

class QMenu;

namespace talvenor::client {

class TPopupGrab : public QObject {
  Q_OBJECT

 public:
  // Watches `menu` for as long as both live; the menu is the parent.
  explicit TPopupGrab(QMenu* menu);

  // True while the menu is shown and holds both grabs.
  bool Holding() const { return holding_; }

 private:
  void Try();

  QMenu* menu_;
  QTimer retry_;
  bool holding_ = false;
};

}  // namespace talvenor::client
