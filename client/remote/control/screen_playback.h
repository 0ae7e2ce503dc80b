#pragma once
// The control's copy of a remote desktop: the screen image (TScreenDecoder) and the remote
// cursor, brought up to date by each frame's screen data and cursor record. Everything comes
// from the peer and is bounded: the decoder refuses what does not fit its image, a cursor
// image is read with its sizes checked and a shape number outside the table is ignored.
//
// Not thread-safe; a link holds it under its lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/remote/desktop/cursor_bitmap.h"
#include "common/screen_data.h"

namespace talvenor::remote {

// The standard cursor shapes ("C"), 0 to 22.
inline constexpr int kCursorDefault = 0;
inline constexpr int kCursorNone = 1;
inline constexpr int kCursorArrow = 2;
inline constexpr int kLastStandardCursor = 22;

struct TRemoteCursor {
  int X = 0, Y = 0;        // in remote screen pixels
  int OldX = 0, OldY = 0;  // before the last move
  bool Visible = true;
  std::string User;  // the viewer whose input put it there ("U"); empty: someone else
  bool IsStandard = true;
  int Shape = kCursorDefault;  // with IsStandard
  int HotX = 0, HotY = 0;      // of Image
  TBitmapImage Image;          // without IsStandard: ready to draw, with alpha
};

// A band of the image, top-down rows and columns, [Top, Bottom) × [Left, Right).
struct TDirtyRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Left >= Right || Top >= Bottom; }
};

class TScreenPlayback {
 public:
  struct TChange {
    bool Screen = false;    // any pixel changed
    TDirtyRect Dirty;       // where (the whole image for a new image or palette)
    bool NewImage = false;  // "res": new geometry
    bool Cursor = false;    // moved, other owner, visibility or shape
  };

  // Applies a frame. Throws screen::TScreenError ("Error decompressing image") for screen
  // data that does not fit; the image keeps what was applied before, and the cursor is not
  // touched. A malformed cursor record is ignored.
  TChange Apply(std::string_view screen, std::string_view cursor);

  bool HaveScreen() const { return decoder_.HasImage(); }
  const screen::TScreenDecoder& Decoder() const { return decoder_; }
  int Width() const { return decoder_.Res().Width; }
  int Height() const { return decoder_.Res().Height; }
  const TRemoteCursor& Cursor() const { return cursor_; }

 private:
  bool ApplyCursor(std::string_view cursor);
  TDirtyRect DirtyOf() const;

  screen::TScreenDecoder decoder_;
  TRemoteCursor cursor_;
};

}  // namespace talvenor::remote
