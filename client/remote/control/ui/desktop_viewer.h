#pragma once
// The widget that shows one viewed desktop: the remote screen scaled to fit the widget,
// black beside and below it (a widget of the image's size in device pixels shows one remote
// pixel per device pixel), the remote cursor with its mark while someone else moves it,
// and the local mouse and keyboard passed to its link. A frame repaints only the part of
// the widget that its changed rows and the cursor cover.
//
// UI thread only. The link lives as long as it is set here (shared); the widget's events
// reach it through its UI executor, which this widget provides.

#include <QWidget>

#include <memory>

#include "client/remote/control/ui/desktop_control_ui.h"
#include "net/executor.h"

namespace talvenor::remote {

class TPDesktopViewer : public QWidget {
  Q_OBJECT

 public:
  explicit TPDesktopViewer(QWidget* parent = nullptr);
  ~TPDesktopViewer() override;

  // The executor for a link shown here (TPDesktopControlUI's constructor): it runs tasks on
  // this widget's thread and drops them once the widget is gone.
  net::TExecutor Executor() const;
  std::shared_ptr<TPDesktopControlUI> Link() const { return link_; }
  void SetLink(std::shared_ptr<TPDesktopControlUI> link);

  // The scale of the drawn image (1 when it fits), and the remote pixel under a widget point.
  double Scale() const;
  QPoint ToRemote(QPoint widget) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void Changed(QRect dirty, bool cursor);
  // The widget rectangle of an image rectangle at the current scale.
  QRect ToWidget(const QRect& image) const;
  // Where the cursor and its mark were drawn last (widget coordinates).
  QRect CursorRect(const TScreenView& v) const;
  void UpdatePointer(const TScreenView& v);

  struct TState;
  std::shared_ptr<TState> state_;
  std::shared_ptr<TPDesktopControlUI> link_;
  QSize image_size_;
  QRect cursor_rect_;
};

}  // namespace talvenor::remote
