#include "client/chat/smile_picker.h"

#include <QKeyEvent>
#include <QScreen>
#include <QToolButton>

#include <cmath>

#include "client/chat/chat_text.h"
#include "client/chat/smile_images.h"
#include "common/smiles.h"

namespace talvenor::chat {

namespace {

constexpr int kCell = 31;    // one smile's place in the grid
constexpr int kButton = 30;  // its button

}  // namespace

int TfrmSmiles::Side() {
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(kSmileCount))));
}

TfrmSmiles::TfrmSmiles(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  const int n = Side();
  setFixedSize(n * kCell, n * kCell);
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r < n; ++r) {
      const int index = r + c * n;
      if (index >= kSmileCount) break;
      auto* b = new QToolButton(this);
      b->setObjectName(QStringLiteral("img%1").arg(index));
      b->setAutoRaise(true);
      b->setGeometry(c * kCell, r * kCell, kButton, kButton);
      b->setIcon(QPixmap::fromImage(SmileImage(index)));
      b->setIconSize(QSize(20, 20));
      b->setToolTip(QString::fromStdString(SmileCode(index)));
      connect(b, &QToolButton::clicked, this, [this, b] {
        // The smile is the number in the button's name, as the grid named it.
        const int chosen = b->objectName().mid(3).toInt();
        emit smileChosen(chosen);
        close();
      });
    }
  }
}

QToolButton* TfrmSmiles::Button(int index) const {
  return findChild<QToolButton*>(QStringLiteral("img%1").arg(index));
}

QPoint TfrmSmiles::Placement(QPoint below_left, QSize size, const QRect& screen) {
  QPoint p = below_left;
  if (p.x() + size.width() >= screen.x() + screen.width())
    p.setX(screen.x() + screen.width() - size.width());
  if (p.y() + size.height() >= screen.y() + screen.height())
    p.setY(screen.y() + screen.height() - size.height());
  return p;
}

TfrmSmiles* TfrmSmiles::Open(QWidget* anchor) {
  auto* picker = new TfrmSmiles(anchor);
  const QPoint below_left = anchor->mapToGlobal(QPoint(0, anchor->height()));
  const QScreen* screen = anchor->screen();
  const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), picker->size() * 100);
  picker->move(Placement(below_left, picker->size(), area));
  picker->show();
  return picker;
}

void TfrmSmiles::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace talvenor::chat
