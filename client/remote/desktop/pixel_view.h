#pragma once
// A grabbed piece of the screen as the desktop device hands it out and the pixel conversion
// reads it.

#include <cstdint>

#include "client/remote/desktop/desktop_settings.h"

namespace talvenor::remote {

// Pixels the device grabbed: rows top first, `Stride` bytes apart. 32-bit pixels are
// little-endian 0x??RRGGBB words, 16-bit pixels 5-6-5.
struct TPixelView {
  const uint8_t* Data = nullptr;
  int64_t Stride = 0;
  int BytesPerPixel = 4;  // 4 or 2
  TScreenRect Rect;       // in captured-area coordinates
};

}  // namespace talvenor::remote
