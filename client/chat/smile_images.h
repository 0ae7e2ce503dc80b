#pragma once
// The smile pictures (20 × 20 PNG, one per smile slot) that chat views answer their image
// requests with. Chat HTML names a smile picture by its slot number in decimal.

#include <QByteArray>
#include <QImage>
#include <QStringView>

namespace talvenor::chat {

// The PNG data of the smile named `name` ("0" to "35"); empty for any other name.
QByteArray SmilePng(QStringView name);

// Smile picture `index` decoded; a null image outside the table.
QImage SmileImage(int index);

}  // namespace talvenor::chat
