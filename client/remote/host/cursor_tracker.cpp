#include "client/remote/host/cursor_tracker.h"

#include "client/remote/desktop/cursor_bitmap.h"
#include "common/codec.h"

namespace talvenor::remote {

namespace {

// The colour bitmap's bits per pixel for a transmitted format.
int CursorBits(int bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 0: return 4;
    case 1: return 8;
    case 2: return 16;
    default: return 32;
  }
}

uint32_t Unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 0 || a == 255) return p;
  auto ch = [&](int shift) { return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a); };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

}  // namespace

void TCursorTracker::NoteRemoteMove(const std::string& user, int x, int y) {
  last_user_ = user;
  last_x_ = x;
  last_y_ = y;
  have_last_ = true;
}

void TCursorTracker::ForgetRemoteMoves() {
  last_user_.clear();
  have_last_ = false;
}

bool TCursorTracker::Grab(IDesktopDevice& device, const TScreenRect& area, int bytes_per_pixel) {
  const TPointerState p = device.Pointer();
  now_.Visible = p.Visible;
  now_.X = p.X - area.X;
  now_.Y = p.Y - area.Y;
  // Only a pointer exactly where a viewer's input put it counts as that viewer's.
  now_.User = have_last_ && p.X == last_x_ && p.Y == last_y_ ? last_user_ : std::string();
  const int bits = CursorBits(bytes_per_pixel);
  if (!now_.Known || p.CursorSerial != now_.Serial || bits != image_bits_) {
    const TCursorImage c = device.Cursor();
    now_.Serial = p.CursorSerial;
    now_.Known = true;
    image_bits_ = bits;
    standard_ = c.Standard;
    image_.clear();
    mask_.clear();
    if (standard_ < 0 && c.Width > 0 && c.Height > 0 &&
        c.Argb.size() == size_t(c.Width) * size_t(c.Height)) {
      hot_x_ = c.HotX;
      hot_y_ = c.HotY;
      TBitmapImage img;
      img.Width = c.Width;
      img.Height = c.Height;
      img.Pixels.resize(c.Argb.size());
      std::vector<bool> transparent(c.Argb.size());
      for (size_t i = 0; i < c.Argb.size(); ++i) {
        const uint32_t a = c.Argb[i] >> 24;
        // With alpha in the colour bitmap the mask only cuts what is fully clear; without
        // it, half-clear pixels go either way and the clear ones must not tint the screen.
        transparent[i] = bits == 32 ? a == 0 : a < 128;
        img.Pixels[i] = transparent[i] ? 0 : Unpremultiply(c.Argb[i]);
      }
      image_ = WriteBitmap(img, bits);
      mask_ = WriteMaskBitmap(transparent, c.Width, c.Height);
    } else if (standard_ < 0) {
      standard_ = 0;  // nothing readable: the viewer's default shape
    }
    ++shape_version_;
  }
  return !sent_any_ || now_.Visible != sent_.Visible || now_.X != sent_.X || now_.Y != sent_.Y ||
         now_.User != sent_.User || shape_version_ != sent_shape_version_;
}

void TCursorTracker::AddShape(TRecord& rec) const {
  if (standard_ >= 0) {
    rec.Append("C", standard_);
    return;
  }
  rec.Append("HX", hot_x_);
  rec.Append("HY", hot_y_);
  rec.Append("I", TValue::Bytes(image_));
  rec.Append("M", TValue::Bytes(mask_));
}

std::string TCursorTracker::Delta() {
  if (!now_.Known) return {};
  TRecord rec;
  if (!sent_any_ || now_.Visible != sent_.Visible) rec.Append("V", now_.Visible);
  if (!sent_any_ || now_.X != sent_.X || now_.Y != sent_.Y || now_.User != sent_.User) {
    rec.Append("X", now_.X);
    rec.Append("Y", now_.Y);
    rec.Append("U", now_.User);
  }
  if (!sent_any_ || shape_version_ != sent_shape_version_) AddShape(rec);
  sent_ = now_;
  sent_any_ = true;
  sent_shape_version_ = shape_version_;
  if (rec.empty()) return {};
  return Encode(TValue(std::move(rec)));
}

std::string TCursorTracker::Full() const {
  if (!now_.Known) return {};
  TRecord rec;
  rec.Append("V", now_.Visible);
  rec.Append("X", now_.X);
  rec.Append("Y", now_.Y);
  rec.Append("U", now_.User);
  AddShape(rec);
  return Encode(TValue(std::move(rec)));
}

}  // namespace talvenor::remote
