#include "client/chat/alert_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/chat/chat_document.h"
#include "client/chat/chat_images.h"
#include "client/chat/chat_page.h"
#include "client/chat/chat_text.h"
#include "client/chat/chat_view.h"
#include "client/core/data_module.h"

namespace talvenor::chat {

namespace {

constexpr QSize kWindowSize(282, 212);
constexpr int kButtonSide = 18;
constexpr double kOpacity = 200.0 / 255.0;
constexpr std::chrono::milliseconds kCloseAfter{15000};
constexpr int kSlideMs = 75;

QToolButton* TitleButton(QWidget* parent, TChatIcon icon, const QString& hint) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setFixedSize(kButtonSide, kButtonSide);
  b->setIconSize(QSize(kButtonSide - 4, kButtonSide - 4));
  b->setIcon(ChatIcon(icon));
  b->setToolTip(hint);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QString BodyHtml(const QString& fragment) {
  return QStringLiteral("<body>") + fragment + QStringLiteral("</body>");
}

}  // namespace

TfrmAlert::TfrmAlert(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("TfrmAlert"));
  setWindowTitle(QStringLiteral("Сообщения"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(kOpacity);
  setFixedSize(kWindowSize);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  setFont(font);

  title_bar_ = new QWidget(this);
  title_bar_->setObjectName(QStringLiteral("Title"));
  title_bar_->setAutoFillBackground(true);
  QPalette bar_palette = title_bar_->palette();
  bar_palette.setColor(QPalette::Window, QColor(0x2b, 0x4f, 0x7e));
  bar_palette.setColor(QPalette::WindowText, Qt::white);
  title_bar_->setPalette(bar_palette);
  title_bar_->installEventFilter(this);

  close_ = TitleButton(title_bar_, TChatIcon::AlertClose, QStringLiteral("Закрыть"));
  previous_ = TitleButton(title_bar_, TChatIcon::AlertPrevious, QStringLiteral("Предыдущее"));
  previous_->setObjectName(QStringLiteral("sSpeedButton3"));
  next_ = TitleButton(title_bar_, TChatIcon::AlertNext, QStringLiteral("Следующее"));
  next_->setObjectName(QStringLiteral("btnright"));
  title_ = new QLabel(QStringLiteral("Сообщение!"), title_bar_);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->installEventFilter(this);
  connect(close_, &QToolButton::clicked, this, &TfrmAlert::CloseAlerts);
  connect(previous_, &QToolButton::clicked, this, &TfrmAlert::Previous);
  connect(next_, &QToolButton::clicked, this, &TfrmAlert::Next);

  auto* bar = new QHBoxLayout(title_bar_);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(2);
  bar->addWidget(close_);
  bar->addWidget(title_, 1);
  bar->addWidget(previous_);
  bar->addWidget(next_);

  body_ = new TChatView(this);
  body_->setObjectName(QStringLiteral("TextView"));
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  body_->setFrameShape(QFrame::NoFrame);
  body_->document()->setDefaultFont(font);
  QPalette body_palette = body_->palette();
  body_palette.setColor(QPalette::Base, Qt::white);
  body_palette.setColor(QPalette::Text, Qt::black);
  body_->setPalette(body_palette);
  body_->viewport()->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(title_bar_);
  layout->addWidget(body_, 1);

  timer_.setInterval(kCloseAfter);
  connect(&timer_, &QTimer::timeout, this, &TfrmAlert::TimerTick);

  slide_ = new QPropertyAnimation(this, "pos", this);
  slide_->setDuration(kSlideMs);
  connect(slide_, &QPropertyAnimation::finished, this, [this] {
    if (alerts_.empty()) hide();
  });
}

TfrmAlert::~TfrmAlert() {
  // The child widgets go after this object's members; their last events must not come here.
  for (QObject* watched : std::initializer_list<QObject*>{title_bar_, title_, body_->viewport()})
    watched->removeEventFilter(this);
  slide_->stop();
}

QPoint TfrmAlert::Placement(const QRect& available, QSize window) {
  return QPoint(available.x() + available.width() - window.width(),
                available.y() + available.height() - window.height());
}

void TfrmAlert::ShowAlert(const std::string& caption, const std::string& text) {
  AddAlert(QString::fromStdString(caption), text);
}

void TfrmAlert::ShowAlertChat(const std::string& caption, const std::string& text,
                              const std::string& sender) {
  AddAlertChat(QString::fromStdString(caption), text, QString::fromStdString(sender));
}

void TfrmAlert::AddAlert(const QString& sCaption, const std::string& sText) {
  TAlert a;
  a.Caption = sCaption;
  a.Text = QString::fromStdString(EscapeChatText(sText));
  a.Source = "plain\n" + sText;
  Add(std::move(a), !sText.empty());
}

void TfrmAlert::AddAlertChat(const QString& sCaption, const std::string& sText,
                             const QString& FromUser) {
  TAlert a;
  a.Caption = sCaption;
  a.Text = QString::fromStdString(MessageBody(sText));
  a.OpenChatDialog = true;
  a.ChatUser = FromUser;
  a.Source = "chat\n" + FromUser.toStdString() + "\n" + sText;
  Add(std::move(a), !sText.empty());
}

void TfrmAlert::Add(TAlert alert, bool listed) {
  if (!listed && alerts_.empty()) return;  // an empty window would tell the user nothing
  if (listed) {
    // The same notice again (the lock countdown every second, a message sent twice) is not
    // listed twice; its newer caption replaces the older one.
    if (!alerts_.empty() && alerts_.front().Source == alert.Source)
      alerts_.front().Caption = alert.Caption;
    else
      alerts_.insert(alerts_.begin(), std::move(alert));
  }
  if (isVisible() && slide_->state() != QAbstractAnimation::Running)
    UpdateActiveAlert();
  else
    ShowWindow();
  RestartTimer();
}

QString TfrmAlert::TitleText() const {
  return title_->text();
}

void TfrmAlert::UpdateActiveAlert() {
  if (active_ < 0 || active_ >= static_cast<int>(alerts_.size())) active_ = 0;
  if (alerts_.empty()) return;
  const TAlert& a = alerts_[static_cast<size_t>(active_)];
  title_->setText(QStringLiteral("%1 (%2/%3)").arg(a.Caption).arg(active_ + 1).arg(alerts_.size()));
  body_->setHtml(BodyHtml(a.Text));
}

void TfrmAlert::ClearAlerts() {
  alerts_.clear();
  active_ = 0;
}

void TfrmAlert::Next() {
  const int n = static_cast<int>(alerts_.size());
  if (n == 0 || active_ < 0 || active_ >= n) return;
  active_ = (active_ + 1) % n;
  UpdateActiveAlert();
  RestartTimer();
}

void TfrmAlert::Previous() {
  const int n = static_cast<int>(alerts_.size());
  if (n == 0 || active_ < 0 || active_ >= n) return;
  active_ = active_ == 0 ? n - 1 : active_ - 1;
  UpdateActiveAlert();
  RestartTimer();
}

void TfrmAlert::RestartTimer() {
  timer_.stop();
  timer_.start();
}

void TfrmAlert::ShowWindow() {
  UpdateActiveAlert();
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  const QPoint target = Placement(area, size());
  slide_->stop();
  if (animated_) {
    const QPoint from = isVisible() ? pos() : QPoint(target.x(), area.y() + area.height());
    move(from);
    show();
    raise();
    slide_->setStartValue(from);
    slide_->setEndValue(target);
    slide_->start();
  } else {
    move(target);
    show();
    raise();
  }
}

void TfrmAlert::CloseAlerts() {
  ClearAlerts();
  timer_.stop();
  if (!isVisible()) return;
  slide_->stop();
  if (!animated_) {
    hide();
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  slide_->setStartValue(pos());
  slide_->setEndValue(QPoint(pos().x(), area.y() + area.height()));
  slide_->start();
}

void TfrmAlert::TimerTick() {
  // Away, the notices wait for the user's return; the timer keeps running.
  if (dm_ && dm_->Status() == usWalked) return;
  timer_.stop();
  CloseAlerts();
}

void TfrmAlert::ClickActive() {
  if (active_ < 0 || active_ >= static_cast<int>(alerts_.size())) return;
  const TAlert& a = alerts_[static_cast<size_t>(active_)];
  if (!a.OpenChatDialog) return;
  if (chat_) chat_->ShowConversation(a.ChatUser);
  raise();
  UpdateActiveAlert();
}

bool TfrmAlert::eventFilter(QObject* watched, QEvent* event) {
  const bool bar = watched == title_bar_ || watched == title_;
  if (bar && event->type() == QEvent::MouseButtonPress) {
    auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::LeftButton) {
      dragging_ = true;
      drag_offset_ = e->globalPosition().toPoint() - pos();
      return true;
    }
  } else if (bar && event->type() == QEvent::MouseMove && dragging_) {
    slide_->stop();
    move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - drag_offset_);
    return true;
  } else if (bar && event->type() == QEvent::MouseButtonRelease) {
    dragging_ = false;
  } else if (body_ && watched == body_->viewport() && event->type() == QEvent::MouseButtonPress) {
    ClickActive();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace talvenor::chat
