#include "client/chat/smile_images.h"

#include <QFile>
#include <QString>

#include "common/smiles.h"

namespace talvenor::chat {

namespace {

// Only plain decimal slot numbers name a picture; anything else a view asks for (a web
// address, a path) is not ours to answer.
int SlotOf(QStringView name) {
  if (name.isEmpty() || name.size() > 2) return -1;
  int n = 0;
  for (const QChar c : name) {
    if (c < u'0' || c > u'9') return -1;
    n = n * 10 + (c.unicode() - u'0');
  }
  return n < kSmileCount ? n : -1;
}

}  // namespace

QByteArray SmilePng(QStringView name) {
  const int slot = SlotOf(name);
  if (slot < 0) return {};
  QFile file(QStringLiteral(":/smiles/%1.png").arg(slot));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QImage SmileImage(int index) {
  if (index < 0 || index >= kSmileCount) return {};
  return QImage(QStringLiteral(":/smiles/%1.png").arg(index), "PNG");
}

}  // namespace talvenor::chat
