#pragma once
// The decoded remote screen as a QImage for drawing: the transmitted pixels (4, 2, 1 byte or
// half a byte a pixel, rows bottom first) turned into 32-bit RGB, only in the rows and
// columns a frame changed.

#include <QImage>
#include <QRect>

#include "common/screen_data.h"

namespace talvenor::remote {

// Brings `image` up to date with `decoder` inside `dirty` (image coordinates, top-down); a
// size change makes a new image, all of it converted. Any thread.
void UpdateScreenImage(const screen::TScreenDecoder& decoder, QRect dirty, QImage& image);

}  // namespace talvenor::remote
