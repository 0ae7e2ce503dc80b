#include "client/remote/control/ui/desktop_viewer.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <cmath>
#include <mutex>

#include "client/remote/control/ui/qt_key_map.h"
#include "client/remote/desktop/vk_codes.h"

namespace talvenor::remote {

struct TPDesktopViewer::TState {
  std::mutex Mu;
  TPDesktopViewer* Target = nullptr;
};

namespace {

// The standard remote shapes as the viewer's own pointer while this viewer drives.
Qt::CursorShape ShapeOf(int standard) {
  switch (standard) {
    case 1: return Qt::BlankCursor;
    case 3: return Qt::CrossCursor;
    case 4: return Qt::IBeamCursor;
    case 6: return Qt::SizeBDiagCursor;
    case 7: return Qt::SizeVerCursor;
    case 8: return Qt::SizeFDiagCursor;
    case 9: return Qt::SizeHorCursor;
    case 10: return Qt::UpArrowCursor;
    case 11:
    case 17: return Qt::WaitCursor;
    case 12: return Qt::DragMoveCursor;
    case 13:
    case 18: return Qt::ForbiddenCursor;
    case 14: return Qt::SplitVCursor;
    case 15: return Qt::SplitHCursor;
    case 16: return Qt::DragCopyCursor;
    case 19: return Qt::BusyCursor;
    case 20: return Qt::WhatsThisCursor;
    case 21: return Qt::PointingHandCursor;
    case 22: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// The viewer's own pointer while it does not drive: a small dot, so that the remote cursor
// in the image stays what the eye follows.
const QCursor& WatchPointer() {
  static const QCursor cursor = [] {
    QPixmap pm(7, 7);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawEllipse(1, 1, 4, 4);
    return QCursor(pm, 3, 3);
  }();
  return cursor;
}

// Logical pixels per remote pixel. A widget of exactly the image's size in device pixels
// shows one remote pixel per device pixel (1 / ratio), so a HiDPI screen shows it sharp.
double ScaleFor(QSize image, QSize widget, double ratio) {
  if (image.isEmpty()) return 1.0;
  if (QSize(std::lround(widget.width() * ratio), std::lround(widget.height() * ratio)) == image)
    return 1.0 / ratio;
  return std::min(double(widget.width()) / image.width(), double(widget.height()) / image.height());
}

bool Exact(double scale, double ratio) {
  return std::abs(scale * ratio - 1.0) < 1e-9;
}

TMouseButton ButtonOf(Qt::MouseButton b, bool& ok) {
  ok = true;
  switch (b) {
    case Qt::LeftButton: return TMouseButton::Left;
    case Qt::RightButton: return TMouseButton::Right;
    case Qt::MiddleButton: return TMouseButton::Middle;
    default: ok = false; return TMouseButton::Left;
  }
}

uint8_t ShiftOf(Qt::KeyboardModifiers m) {
  uint8_t s = 0;
  if (m & Qt::ShiftModifier) s |= vk::ssShift;
  if (m & Qt::AltModifier) s |= vk::ssAlt;
  if (m & Qt::ControlModifier) s |= vk::ssCtrl;
  return s;
}

}  // namespace

TPDesktopViewer::TPDesktopViewer(QWidget* parent)
    : QWidget(parent), state_(std::make_shared<TState>()) {
  state_->Target = this;
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setCursor(WatchPointer());
}

TPDesktopViewer::~TPDesktopViewer() {
  std::lock_guard lock(state_->Mu);
  state_->Target = nullptr;
}

net::TExecutor TPDesktopViewer::Executor() const {
  return [state = state_](net::TTask task) {
    std::lock_guard lock(state->Mu);
    if (state->Target)
      QMetaObject::invokeMethod(state->Target, std::move(task), Qt::QueuedConnection);
  };
}

void TPDesktopViewer::SetLink(std::shared_ptr<TPDesktopControlUI> link) {
  if (link_) link_->OnChanged = nullptr;
  link_ = std::move(link);
  if (link_) link_->OnChanged = [this](QRect dirty, bool cursor) { Changed(dirty, cursor); };
  cursor_rect_ = QRect();
  update();
}

double TPDesktopViewer::Scale() const {
  return ScaleFor(image_size_, size(), devicePixelRatioF());
}

QPoint TPDesktopViewer::ToRemote(QPoint widget) const {
  const double s = Scale();
  const int x = static_cast<int>(std::lround(widget.x() / s));
  const int y = static_cast<int>(std::lround(widget.y() / s));
  return {std::clamp(x, 0, std::max(image_size_.width() - 1, 0)),
          std::clamp(y, 0, std::max(image_size_.height() - 1, 0))};
}

QRect TPDesktopViewer::ToWidget(const QRect& image) const {
  const double s = Scale();
  if (s == 1.0) return image;
  if (Exact(s, devicePixelRatioF()))
    return QRectF(image.x() * s, image.y() * s, image.width() * s, image.height() * s)
        .toAlignedRect();
  // One pixel more on each side: smoothing reaches into the neighbours.
  return QRectF(image.x() * s, image.y() * s, image.width() * s, image.height() * s)
      .toAlignedRect()
      .adjusted(-1, -1, 1, 1);
}

QRect TPDesktopViewer::CursorRect(const TScreenView& v) const {
  const TRemoteCursor& c = v.Cursor;
  if (!c.Visible || !v.Foreign) return {};
  const double s = ScaleFor(v.Image.size(), size(), devicePixelRatioF());
  const QPoint at(static_cast<int>(c.X * s), static_cast<int>(c.Y * s));
  QRect r(at, QSize(1, 1));
  if (!v.CursorImage.isNull()) r |= QRect(at - QPoint(c.HotX, c.HotY), v.CursorImage.size());
  const int mark = 8;
  return r.adjusted(-mark, -mark, mark, mark);
}

void TPDesktopViewer::Changed(QRect dirty, bool cursor) {
  QSize now;
  QRect cursor_now;
  if (link_) {
    link_->Draw([&](const TScreenView& v) {
      now = v.Image.size();
      cursor_now = CursorRect(v);
    });
  }
  if (now != image_size_) {
    image_size_ = now;
    update();
    return;
  }
  QRegion region;
  if (!dirty.isEmpty()) region += ToWidget(dirty);
  if (cursor) {
    region += cursor_rect_;
    region += cursor_now;
  }
  if (!region.isEmpty()) update(region);
}

void TPDesktopViewer::UpdatePointer(const TScreenView& v) {
  if (!v.InControl || v.Foreign || !v.Cursor.Visible) {
    setCursor(WatchPointer());
  } else if (v.Cursor.IsStandard || v.CursorImage.isNull()) {
    setCursor(ShapeOf(v.Cursor.Shape));
  } else {
    setCursor(Qt::BlankCursor);  // the exact image is drawn in its place
  }
}

void TPDesktopViewer::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  if (!link_) {
    p.fillRect(event->rect(), Qt::black);
    return;
  }
  const bool smooth = link_->SmoothScale();
  const bool exact = link_->ExactCursor();
  const TRemoteCursorMark mark = link_->MarkRemoteCursor();
  link_->Draw([&](const TScreenView& v) {
    image_size_ = v.Image.size();
    const double s = Scale();
    const QRect target(0, 0, static_cast<int>(v.Image.width() * s),
                       static_cast<int>(v.Image.height() * s));
    if (v.Image.isNull()) {
      p.fillRect(event->rect(), Qt::black);
    } else if (s == 1.0) {
      const QRect r = event->rect() & target;
      p.drawImage(r.topLeft(), v.Image, r);
    } else if (const double ratio = devicePixelRatioF(); Exact(s, ratio)) {
      const QRect r = event->rect() & target;
      p.drawImage(QRectF(r), v.Image,
                  QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform, smooth && s < 1.0);
      p.drawImage(QRectF(target), v.Image);
    }
    const QRegion outside = QRegion(event->rect()) - QRegion(target);
    for (const QRect& r : outside) p.fillRect(r, Qt::black);

    const TRemoteCursor& c = v.Cursor;
    const QPoint at(static_cast<int>(c.X * s), static_cast<int>(c.Y * s));
    const bool draw_image =
        c.Visible && !v.CursorImage.isNull() && (v.Foreign || (v.InControl && exact));
    if (draw_image) p.drawImage(at - QPoint(c.HotX, c.HotY), v.CursorImage);
    if (c.Visible && v.Foreign && mark.Style != rcm_None) {
      const int m = mark.Size;
      const QRect box(at.x() - m, at.y() - m, 2 * m, 2 * m);
      p.setPen(mark.Color2);
      p.setBrush(mark.Color1);
      switch (mark.Style) {
        case rcm_Circle: p.drawEllipse(box); break;
        case rcm_Square: p.drawRect(box); break;
        default:
          p.drawLine(box.left(), at.y(), box.right(), at.y());
          p.drawLine(at.x(), box.top(), at.x(), box.bottom());
          break;
      }
    }
    cursor_rect_ = CursorRect(v);
    UpdatePointer(v);
  });
}

void TPDesktopViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void TPDesktopViewer::mousePressEvent(QMouseEvent* event) {
  bool ok = false;
  const TMouseButton b = ButtonOf(event->button(), ok);
  if (!link_ || !ok) return;
  setFocus(Qt::MouseFocusReason);
  const QPoint r = ToRemote(event->position().toPoint());
  link_->MouseDown(r.x(), r.y(), ShiftOf(event->modifiers()), b);
}

void TPDesktopViewer::mouseReleaseEvent(QMouseEvent* event) {
  bool ok = false;
  const TMouseButton b = ButtonOf(event->button(), ok);
  if (!link_ || !ok) return;
  const QPoint r = ToRemote(event->position().toPoint());
  link_->MouseUp(r.x(), r.y(), ShiftOf(event->modifiers()), b);
}

void TPDesktopViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!link_) return;
  const QPoint r = ToRemote(event->position().toPoint());
  link_->MouseMove(r.x(), r.y(), ShiftOf(event->modifiers()));
}

void TPDesktopViewer::wheelEvent(QWheelEvent* event) {
  if (!link_) return;
  // Qt's angle is the wire's unit too: 120 a notch, positive away from the user.
  if (const int delta = event->angleDelta().y())
    link_->MouseWheel(delta, ShiftOf(event->modifiers()));
  event->accept();
}

void TPDesktopViewer::keyPressEvent(QKeyEvent* event) {
  if (!link_) return;
  link_->KeyDown(VkOfKeyEvent(*event), ShiftOfKeyEvent(*event), CharOfKeyEvent(*event));
}

void TPDesktopViewer::keyReleaseEvent(QKeyEvent* event) {
  if (!link_) return;
  link_->KeyUp(VkOfKeyEvent(*event), ShiftOfKeyEvent(*event), CharOfKeyEvent(*event));
}

void TPDesktopViewer::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (link_) link_->Deactivate();
}

void TPDesktopViewer::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (link_ && link_->ControlMode() != ptFullControl) link_->Deactivate();
}

void TPDesktopViewer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (link_) link_->Deactivate();
}

bool TPDesktopViewer::focusNextPrevChild(bool) {
  return false;  // Tab goes to the remote desktop
}

}  // namespace talvenor::remote
