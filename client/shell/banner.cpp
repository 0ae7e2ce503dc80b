#include "client/shell/banner.h"

#include <QPainter>
#include <QSvgRenderer>

#include "client/icons/images.h"

namespace talvenor::client {

TBanner::TBanner(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TBanner::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.averageCharWidth() * 50, fm.height() * 4};
}

void TBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The band fills the whole width at any size, cut rather than stretched.
  QSvgRenderer band(QStringLiteral(":/talvenor/icons/banner.svg"));
  band.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
  band.render(&p, rect());
  const int side = height() * 3 / 4;
  const int gap = (height() - side) / 2;
  const QRect icon(gap * 2, gap, side, side);
  TDMPic::Picture(TPicture::App).paint(&p, icon);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(icon.right() + gap * 2, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
             title_);
}

}  // namespace talvenor::client
