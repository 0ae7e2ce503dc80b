#include "client/launcher/page/popup_grab.h"

#include <QMenu>
#include <QWindow>

namespace talvenor::client {

namespace {

constexpr int kRetryMs = 100;

}  // namespace

TPopupGrab::TPopupGrab(QMenu* menu) : QObject(menu), menu_(menu) {
  retry_.setInterval(kRetryMs);
  connect(&retry_, &QTimer::timeout, this, &TPopupGrab::Try);
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    holding_ = false;
    // The pop-up's own grab is made as it is shown; look once it is up.
    QTimer::singleShot(0, this, &TPopupGrab::Try);
    retry_.start();
  });
  // A grab ends with the window that holds it.
  connect(menu_, &QMenu::aboutToHide, this, [this] {
    retry_.stop();
    holding_ = false;
  });
}

void TPopupGrab::Try() {
  QWindow* window = menu_->windowHandle();
  if (!menu_->isVisible() || !window) return;
  // Asking again while the grab is held changes nothing; a refused one is asked for again
  // at the next tick, until the other client lets go.
  const bool keyboard = window->setKeyboardGrabEnabled(true);
  const bool mouse = window->setMouseGrabEnabled(true);
  holding_ = keyboard && mouse;
  if (holding_) retry_.stop();
}

}  // namespace talvenor::client
