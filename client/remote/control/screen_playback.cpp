#include "client/remote/control/screen_playback.h"

#include <algorithm>

#include "common/codec.h"

namespace talvenor::remote {

namespace {

// A cursor record is small: a few numbers and two bitmaps of at most 256 × 512 pixels.
TDecodeLimits CursorLimits(size_t bytes) {
  TDecodeLimits l;
  l.MaxBytes = std::min<size_t>(bytes, size_t{2} << 20);
  l.MaxDepth = 2;
  l.MaxElements = 64;
  return l;
}

bool IsInteger(const TValue* v) {
  return v && (v->Kind() == TValueKind::Integer || v->Kind() == TValueKind::LargeInt);
}

bool IsBytes(const TValue* v) {
  return v && (v->Kind() == TValueKind::Bytes || v->Kind() == TValueKind::String);
}

}  // namespace

TScreenPlayback::TChange TScreenPlayback::Apply(std::string_view screen, std::string_view cursor) {
  TChange c;
  if (!screen.empty()) {
    c.Screen = decoder_.Decode(screen);
    c.NewImage = decoder_.NewImage();
    if (c.Screen) c.Dirty = DirtyOf();
  }
  if (!cursor.empty() && HaveScreen()) c.Cursor = ApplyCursor(cursor);
  return c;
}

TDirtyRect TScreenPlayback::DirtyOf() const {
  const int w = Width(), h = Height();
  if (decoder_.NewImage() || decoder_.NewPalette()) return {0, 0, w, h};
  const screen::TWrittenRange& wr = decoder_.Written();
  const int64_t rb = decoder_.RowBytes();
  if (wr.Empty() || rb <= 0) return {};
  // Buffer rows run bottom first.
  const auto row_lo = static_cast<int>(wr.Lo / uint64_t(rb));
  const auto row_hi = static_cast<int>((wr.Hi - 1) / uint64_t(rb));
  TDirtyRect d;
  d.Top = std::max(0, h - 1 - row_hi);
  d.Bottom = std::min(h, h - row_lo);
  d.Left = 0;
  d.Right = w;
  if (row_lo == row_hi) {
    // Within one row: its columns (two pixels a byte at 4 bits).
    const int bytes = decoder_.Res().Bytes;
    const auto col = [&](uint64_t off) {
      const auto b = static_cast<int64_t>(off % uint64_t(rb));
      return static_cast<int>(bytes == 0 ? b * 2 : b / bytes);
    };
    d.Left = std::clamp(col(wr.Lo), 0, w);
    d.Right = std::clamp(col(wr.Hi - 1) + (bytes == 0 ? 2 : 1), 0, w);
  }
  return d;
}

bool TScreenPlayback::ApplyCursor(std::string_view text) {
  TValue v;
  try {
    v = Decode(text, CursorLimits(text.size()));
  } catch (const std::exception&) {
    return false;
  }
  if (v.Kind() != TValueKind::Record) return false;
  const TRecord& r = v.AsRecord();
  bool changed = false;

  const TValue* x = r.Find("X");
  const TValue* y = r.Find("Y");
  if (IsInteger(x) || IsInteger(y)) {
    // Positions off the image are fine (the pointer may sit on another monitor), absurd
    // ones are cut.
    auto coord = [](const TValue* v, int old) {
      return IsInteger(v)
                 ? static_cast<int>(std::clamp<int64_t>(v->AsLargeInt(), -(1 << 20), 1 << 20))
                 : old;
    };
    const int nx = coord(x, cursor_.X);
    const int ny = coord(y, cursor_.Y);
    cursor_.OldX = cursor_.Visible ? cursor_.X : nx;
    cursor_.OldY = cursor_.Visible ? cursor_.Y : ny;
    const TValue* u = r.Find("U");
    const std::string user = u && (u->Kind() == TValueKind::Text || u->Kind() == TValueKind::String)
                                 ? u->AsText()
                                 : std::string();
    changed = nx != cursor_.X || ny != cursor_.Y || user != cursor_.User;
    cursor_.X = nx;
    cursor_.Y = ny;
    cursor_.User = user;
  }
  if (const TValue* vis = r.Find("V"); vis && vis->Kind() == TValueKind::Boolean) {
    changed = changed || vis->AsBoolean() != cursor_.Visible;
    cursor_.Visible = vis->AsBoolean();
  }
  if (const TValue* c = r.Find("C"); IsInteger(c)) {
    const int64_t shape = c->AsLargeInt();
    if (shape >= 0 && shape <= kLastStandardCursor) {
      changed = changed || !cursor_.IsStandard || cursor_.Shape != shape;
      cursor_.IsStandard = true;
      cursor_.Shape = static_cast<int>(shape);
      cursor_.Image = {};
    }
  } else if (const TValue* img = r.Find("I"), *mask = r.Find("M"); IsBytes(mask)) {
    TBitmapImage color, mask_image, composed;
    const bool read = ReadBitmap(mask->TextRef(), mask_image) &&
                      (!IsBytes(img) || ReadBitmap(img->TextRef(), color)) &&
                      ComposeCursor(color, mask_image, composed);
    if (read) {
      cursor_.IsStandard = false;
      cursor_.Image = std::move(composed);
      const TValue* hx = r.Find("HX");
      const TValue* hy = r.Find("HY");
      const int64_t hot_x = IsInteger(hx) ? hx->AsLargeInt() : 0;
      const int64_t hot_y = IsInteger(hy) ? hy->AsLargeInt() : 0;
      cursor_.HotX = static_cast<int>(std::clamp<int64_t>(hot_x, 0, cursor_.Image.Width - 1));
      cursor_.HotY = static_cast<int>(std::clamp<int64_t>(hot_y, 0, cursor_.Image.Height - 1));
      changed = true;
    }
  }
  return changed;
}

}  // namespace talvenor::remote
