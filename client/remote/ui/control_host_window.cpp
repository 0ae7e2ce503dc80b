#include "client/remote/ui/control_host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

#include "client/remote/control/ui/desktop_viewer.h"
#include "client/remote/control/ui/qt_key_map.h"
#include "client/remote/control_host_settings.h"
#include "client/remote/ui/control_host_settings_dialog.h"

namespace talvenor::remote {

namespace {

const QString kHintShowWallpaper = QStringLiteral("Показывать обои на удаленной машине");
const QString kHintHideWallpaper = QStringLiteral("Скрыть обои на удаленной машине");
// Longer paths are not a file's of this desktop.
constexpr int kMaxDroppedPath = 1024;
constexpr int kNoticeMs = 4000;

QIcon IconOf(const char* theme, QStyle::StandardPixmap fallback, const QWidget* w) {
  return QIcon::fromTheme(QLatin1String(theme), w->style()->standardIcon(fallback));
}

}  // namespace

TfrmControlHost::TfrmControlHost(std::shared_ptr<TPDesktopControlUI> link,
                                 std::filesystem::path ini, QWidget* parent)
    : QWidget(parent, Qt::Window), link_(std::move(link)), ini_(std::move(ini)),
      user_(link_->UserName()) {
  setAttribute(Qt::WA_DeleteOnClose);
  caption_ = QStringLiteral("Удаленное управление (") + QString::fromStdString(user_) + ")";
  setWindowTitle(caption_);
  resize(582, 463);

  sbScroll = new QScrollArea(this);
  sbScroll->setFrameShape(QFrame::NoFrame);
  sbScroll->setAlignment(Qt::AlignCenter);
  sbScroll->setBackgroundRole(QPalette::Dark);
  QPalette dark = sbScroll->palette();
  dark.setColor(QPalette::Dark, Qt::black);
  sbScroll->setPalette(dark);
  sbScroll->setWidgetResizable(false);
  pImage = new TPDesktopViewer;
  sbScroll->setWidget(pImage);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sbScroll);
  // Every key goes to the viewer, whatever was clicked last.
  sbScroll->setFocusPolicy(Qt::NoFocus);
  setFocusProxy(pImage);

  link_->SetMarkRemoteCursor({rcm_Square, 4, Qt::blue, Qt::white});
  pImage->SetLink(link_);
  // The viewer repaints; the window sizes itself on the first screen and follows its size.
  auto draw = link_->OnChanged;
  link_->OnChanged = [this, draw](QRect dirty, bool cursor) {
    if (draw) draw(dirty, cursor);
    Changed();
  };
  link_->OnOpen = [this] { LinkOpened(); };
  link_->OnClose = [this] { LinkEnded(QStringLiteral(" - Закрыт HOST")); };
  link_->OnError = [this] { LinkEnded(QStringLiteral(" - Отсоединен")); };
  link_->OnLogOut = [this] {
    close_on_logout_ = true;
    close();
  };
  link_->OnMessage = [this](int) { UpdateGrab(); };

  BuildToolBar();
  lblNotice = new QLabel(this);
  lblNotice->setAlignment(Qt::AlignCenter);
  lblNotice->setWordWrap(true);
  lblNotice->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(0, 0, 0, 200); color: white; padding: 0.6em; "
      "border-radius: 0.4em; }"));
  lblNotice->hide();

  DesktopTimer = new QTimer(this);
  DesktopTimer->setInterval(1000);
  connect(DesktopTimer, &QTimer::timeout, this, [this] {
    if (link_->InControl() && !isActiveWindow()) Deactivated();
  });
  TimerHidePanel = new QTimer(this);
  TimerHidePanel->setInterval(5000);
  TimerHidePanel->setSingleShot(true);
  connect(TimerHidePanel, &QTimer::timeout, TB, &QWidget::hide);

  pImage->installEventFilter(this);
  sbScroll->viewport()->installEventFilter(this);
}

TfrmControlHost::~TfrmControlHost() {
  // Events already queued for the link find nothing to call.
  link_->OnOpen = link_->OnClose = link_->OnError = link_->OnLogOut = nullptr;
  link_->OnMessage = nullptr;
  pImage->SetLink(nullptr);
  link_->OnChanged = nullptr;
  link_->SetModule(nullptr);
}

void TfrmControlHost::BuildToolBar() {
  TB = new QFrame(this);
  TB->setFrameShape(QFrame::StyledPanel);
  TB->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(TB);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(2);
  auto button = [&](QToolButton*& b, const QString& hint, QIcon icon) {
    b = new QToolButton(TB);
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(icon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the keys stay with the viewer
    row->addWidget(b);
  };
  button(btnFullScreen, QStringLiteral("На весь экран"),
         IconOf("view-fullscreen", QStyle::SP_TitleBarMaxButton, this));
  button(btnCopy,
         QStringLiteral("Выделите файл на удаленной машине и нажмите эту кнопку для "
                        "копирования к себе на машину"),
         IconOf("edit-copy", QStyle::SP_DialogSaveButton, this));
  button(btnWallpaper, kHintHideWallpaper,
         IconOf("preferences-desktop-wallpaper", QStyle::SP_DesktopIcon, this));
  btnWallpaper->setCheckable(true);
  btnWallpaper->setChecked(true);  // pressed: the wallpaper is shown
  button(btnSettings, QStringLiteral("Настройки"),
         IconOf("preferences-system", QStyle::SP_FileDialogDetailedView, this));
  button(btnSpecialKeys, QStringLiteral("Особые сочетания клавиш"),
         IconOf("input-keyboard", QStyle::SP_ComputerIcon, this));
  button(btnCloseConnection, QStringLiteral("Закрыть соединение"),
         IconOf("window-close", QStyle::SP_DialogCloseButton, this));

  // The host's special keys, for use without a grab of the keyboard.
  auto* specials = new QMenu(btnSpecialKeys);
  const std::pair<const char*, const char*> items[] = {
      {"Ctrl+Alt+Del", "CAD"},
      {"Alt+Tab", "AT"},
      {"Shift+Alt+Tab", "SAT"},
      {"Ctrl+Alt+Tab", "CAT"},
      {"Shift+Ctrl+Alt+Tab", "SCAT"},
      {"Левая клавиша Windows", "WIN"},
      {"Правая клавиша Windows", "RWIN"},
  };
  for (const auto& [text, key] : items) {
    specials->addAction(QString::fromUtf8(text),
                        [this, key = std::string(key)] { link_->Send_SpecialKey(key); });
  }
  btnSpecialKeys->setMenu(specials);
  btnSpecialKeys->setPopupMode(QToolButton::InstantPopup);

  connect(btnFullScreen, &QToolButton::clicked, this,
          [this] { SetView(ToggleFullScreen(view_, Remote(), LocalScreen())); });
  connect(btnCopy, &QToolButton::clicked, this, [this] { link_->Send_FileCopy(); });
  connect(btnWallpaper, &QToolButton::clicked, this, [this] { ToggleWallpaper(); });
  connect(btnSettings, &QToolButton::clicked, this, [this] { EditSettings(); });
  connect(btnCloseConnection, &QToolButton::clicked, this, &QWidget::close);
  TB->adjustSize();
}

// --- the link's events --------------------------------------------------------------------

void TfrmControlHost::LinkOpened() {
  open_ = true;
  first_data_ = true;
  remote_ = QSize();
  view_ = {};
  setWindowTitle(caption_);
  if (isFullScreen() || isMaximized()) showNormal();
  resize(400, 300);
  sbScroll->horizontalScrollBar()->setValue(0);
  sbScroll->verticalScrollBar()->setValue(0);
  setAcceptDrops(true);
  Relayout();
  raise();
  activateWindow();
  pImage->setFocus();
}

void TfrmControlHost::LinkEnded(const QString& suffix) {
  open_ = false;
  DesktopTimer->stop();
  keys_.Reset();
  UpdateGrab();
  setWindowTitle(caption_ + suffix);
  if (isFullScreen() || isMaximized()) showNormal();
  view_ = {false, false};
  resize(400, 300);
  Relayout();
  sbScroll->horizontalScrollBar()->setValue(0);
  sbScroll->verticalScrollBar()->setValue(0);
  QApplication::beep();
  setAcceptDrops(false);
}

void TfrmControlHost::Changed() {
  if (!link_->HaveScreen()) return;
  const QSize now(link_->ScreenWidth(), link_->ScreenHeight());
  if (first_data_) {
    first_data_ = false;
    remote_ = now;
    view_ = {};
    SetView(view_);
    DesktopTimer->start();
  } else if (now != remote_) {
    remote_ = now;
    Relayout();
  }
}

// --- views --------------------------------------------------------------------------------

TLayoutSize TfrmControlHost::Remote() const {
  const double ratio = devicePixelRatioF();
  return {static_cast<int>(std::ceil(remote_.width() / ratio)),
          static_cast<int>(std::ceil(remote_.height() / ratio))};
}

TLayoutSize TfrmControlHost::LocalScreen() const {
  const QScreen* s = screen();
  const QRect r = s ? s->geometry() : QRect(0, 0, 1024, 768);
  return {r.width(), r.height()};
}

void TfrmControlHost::SetView(TSessionView view) {
  view_ = view;
  const QScreen* s = screen();
  if (view_.FullScreen) {
    // On the screen that holds the window now.
    if (s && !isFullScreen()) setGeometry(s->geometry());
    showFullScreen();
  } else {
    if (isFullScreen() || isMaximized()) showNormal();
    if (!remote_.isEmpty() && s) {
      const QRect a = s->availableGeometry();
      const TWindowPlacement p =
          WindowedPlacement(Remote(), {a.x(), a.y(), a.width(), a.height()});
      if (p.Maximized) {
        showMaximized();
      } else {
        setGeometry(p.Client.X, p.Client.Y, p.Client.Width, p.Client.Height);
        show();
      }
    }
  }
  Relayout();
  raise();
  activateWindow();
  UpdateGrab();
}

void TfrmControlHost::Relayout() {
  const Qt::ScrollBarPolicy bars = view_.Scaled ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  sbScroll->setHorizontalScrollBarPolicy(bars);
  sbScroll->setVerticalScrollBarPolicy(bars);
  const QSize area = sbScroll->maximumViewportSize();
  if (remote_.isEmpty()) {
    pImage->resize(area);
  } else {
    const TViewerPlacement p = PlaceViewer(view_, {remote_.width(), remote_.height()},
                                           {area.width(), area.height()}, devicePixelRatioF());
    pImage->resize(p.Viewer.Width, p.Viewer.Height);
  }
  PlaceToolBar();
}

void TfrmControlHost::PlaceToolBar() {
  TB->adjustSize();
  TB->move((width() - TB->width()) / 2, 0);
  TB->raise();
  if (lblNotice->isVisible()) {
    const int w = std::min(width() - 20, lblNotice->sizeHint().width() + 40);
    lblNotice->resize(w, lblNotice->heightForWidth(w));
    lblNotice->move((width() - w) / 2, height() - lblNotice->height() - 24);
    lblNotice->raise();
  }
}

void TfrmControlHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// --- keyboard, pointer and activation -------------------------------------------------------

bool TfrmControlHost::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (watched == pImage)
        return KeyEvent(static_cast<QKeyEvent*>(event), event->type() == QEvent::KeyPress);
      break;
    case QEvent::MouseButtonPress:
      if (watched == pImage) {
        TB->hide();
        TimerHidePanel->stop();
        grab_let_go_ = false;  // driving again
        UpdateGrab();
      }
      break;
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
      if (TB->isHidden() && TB->geometry().contains(at)) {
        TB->show();
        TB->raise();
        TimerHidePanel->start();
      }
      break;
    }
    case QEvent::Enter:
      if (watched == pImage) {
        pointer_over_viewer_ = true;
        grab_let_go_ = false;
        UpdateGrab();
      }
      break;
    case QEvent::Leave:
      if (watched == pImage) {
        pointer_over_viewer_ = false;
        UpdateGrab();
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

bool TfrmControlHost::KeyEvent(QKeyEvent* event, bool down) {
  // X repeats a held key as releases and presses: only the presses go on, and a repeated
  // Ctrl or Alt must not look like the way out of the grab.
  if (!down && event->isAutoRepeat()) return true;
  const uint16_t key = VkOfKeyEvent(*event);
  if (key == 0) return true;
  const uint8_t shift = ShiftOfKeyEvent(*event);
  const char32_t ch = CharOfKeyEvent(*event);
  const bool control = link_->ControlMode() != ptNoControl;
  const TKeyVerdict v = down ? keys_.Down(key, shift, control, grabbed_) : keys_.Up(key, control);
  if (!v.Special.empty()) link_->Send_SpecialKey(v.Special);
  if (v.Send) (down ? link_->KeyDown(key, shift, ch) : link_->KeyUp(key, shift, ch));
  if (v.Command != TSessionCommand::None) Command(v.Command);
  if (v.EndGrab && grabbed_) {
    grab_let_go_ = true;
    UpdateGrab();
    Notice(QStringLiteral("Клавиатура снова у этого компьютера. Щелкните по экрану, чтобы "
                          "снова передать её."));
  }
  return true;
}

void TfrmControlHost::Command(TSessionCommand command) {
  if (remote_.isEmpty()) return;
  if (command == TSessionCommand::ToggleNaturalFullScreen)
    SetView(ToggleNaturalFullScreen(view_));
  else if (command == TSessionCommand::ScaledView)
    SetView(ScaledView(view_, Remote(), LocalScreen()));
}

void TfrmControlHost::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow())
      grab_let_go_ = false;
    else
      Deactivated();
    UpdateGrab();
  } else if (event->type() == QEvent::WindowStateChange) {
    if (isMinimized()) Deactivated();
    UpdateGrab();
  }
}

void TfrmControlHost::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Deactivated();
}

void TfrmControlHost::Deactivated() {
  link_->Deactivate();
  keys_.Reset();
  UpdateGrab();
}

void TfrmControlHost::UpdateGrab() {
  const bool want = open_ && isActiveWindow() && !isMinimized() && isVisible() &&
                    link_->ControlMode() != ptNoControl && !grab_let_go_ &&
                    (pointer_over_viewer_ || view_.FullScreen);
  if (want == grabbed_) return;
  QWindow* w = windowHandle();
  if (!want) {
    if (w) w->setKeyboardGrabEnabled(false);
    grabbed_ = false;
    return;
  }
  if (w && w->setKeyboardGrabEnabled(true)) {
    grabbed_ = true;
    Notice(QStringLiteral("Клавиатура передана удаленному компьютеру. Чтобы вернуть её, "
                          "нажмите и отпустите Ctrl+Alt."));
  } else if (!grab_refusal_told_) {
    grab_refusal_told_ = true;
    Notice(QStringLiteral("Экран не дал захватить клавиатуру: сочетания клавиш этого "
                          "компьютера остаются за ним. Особые сочетания — в меню панели."));
  }
}

void TfrmControlHost::Notice(const QString& text) {
  lblNotice->setText(text);
  lblNotice->show();
  PlaceToolBar();
  QTimer::singleShot(kNoticeMs, lblNotice, [label = lblNotice, text] {
    if (label->text() == text) label->hide();
  });
}

// --- tool bar -------------------------------------------------------------------------------

void TfrmControlHost::ToggleWallpaper() {
  wallpaper_hidden_ = !wallpaper_hidden_;
  if (wallpaper_hidden_)
    link_->Send_HideDesktop();
  else
    link_->Send_ShowDesktop();
  btnWallpaper->setChecked(!wallpaper_hidden_);
  btnWallpaper->setToolTip(wallpaper_hidden_ ? kHintShowWallpaper : kHintHideWallpaper);
}

void TfrmControlHost::EditSettings() {
  TfrmControlHostSettings dialog(this);
  dialog.SetSettings(LoadControlHostSettings(ini_, user_));
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    ApplyControlHostSettings(dialog.Settings(), ini_, user_, link_.get());
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
  }
  UpdateGrab();
}

// --- closing and dropped files ----------------------------------------------------------------

void TfrmControlHost::closeEvent(QCloseEvent* event) {
  if (!close_on_logout_) {
    if (wallpaper_hidden_) {
      link_->Send_ShowDesktop();
      wallpaper_hidden_ = false;
    }
    DesktopTimer->stop();
    if (!link_->CloseAndClear()) {
      // A notice still runs on the link: its log-out notice closes the window.
      close_on_logout_ = true;
      event->ignore();
      return;
    }
  }
  open_ = false;
  UpdateGrab();
  event->accept();
}

void TfrmControlHost::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool local = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) {
    return u.isLocalFile() && u.toLocalFile().size() <= kMaxDroppedPath;
  });
  if (open_ && local) event->acceptProposedAction();
}

void TfrmControlHost::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& u : event->mimeData()->urls())
    if (u.isLocalFile() && u.toLocalFile().size() <= kMaxDroppedPath) paths << u.toLocalFile();
  if (!open_ || paths.isEmpty()) return;
  event->acceptProposedAction();
  emit filesDropped(paths);
}

}  // namespace talvenor::remote
