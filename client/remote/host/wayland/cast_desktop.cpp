#include "client/remote/host/wayland/cast_desktop.h"

#include <linux/input-event-codes.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "client/remote/host/wayland/frame_diff.h"
#include "client/remote/host/x11/vk_keysyms.h"

namespace talvenor::remote::wayland {
namespace {

// How long the first frame of a fresh cast may take, and how long it is awaited before the
// compositor is woken: an idle mutter may send the first frame only when it next paints.
constexpr int kFirstFrameMs = 3000;
constexpr int kNudgeAfterMs = 500;

TScreenRect Intersect(const TScreenRect& a, const TScreenRect& b) {
  const int x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const int x1 = std::min(a.X + a.Width, b.X + b.Width);
  const int y1 = std::min(a.Y + a.Height, b.Y + b.Height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

uint32_t Premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) |
         mul(argb & 0xFF);
}

class TCastDesktop : public IDesktopDevice {
 public:
  TCastDesktop(std::shared_ptr<ICastInput> session, std::unique_ptr<TPipeWireStream> stream)
      : session_(std::move(session)), stream_(std::move(stream)) {}

  ~TCastDesktop() override {
    ResetKeyboard();
    stream_.reset();  // before the session that feeds it
  }

  TDeviceGeometry Geometry(const TCaptureArea& area) override {
    TDeviceGeometry g;
    g.Bits = 32;
    if (!Settle()) return g;
    const TScreenRect screen{0, 0, width_, height_};
    g.Area = area.FullScreen ? screen : Intersect(area.Rect, screen);
    return g;
  }

  TGrabResult Grab(const TDeviceGeometry& g, bool full, TPixelView& view) override {
    if (g.Area.Empty() || !Settle()) return TGrabResult::Failed;
    TScreenRect changed;
    int w = 0, h = 0;
    TScreenRect damage;
    bool damage_known = false;
    if (stream_->Take(spare_, w, h, damage, damage_known)) {
      if (w != width_ || h != height_) {
        changed = {0, 0, w, h};
        diff_.Forget();
        diff_.Changed(image_, spare_, w, h);  // to know the rows from now on
      } else if (damage_known) {
        changed = damage;
        diff_.Forget();
      } else {
        changed = diff_.Changed(image_, spare_, w, h);
      }
      image_.swap(spare_);
      width_ = w;
      height_ = h;
    } else if (stream_->Ended()) {
      return TGrabResult::Failed;
    }
    const TScreenRect screen{0, 0, width_, height_};
    if (!(Intersect(g.Area, screen) == g.Area)) return TGrabResult::Failed;
    changed = full ? g.Area : Intersect(changed, g.Area);
    if (changed.Empty()) return TGrabResult::Unchanged;
    const int64_t stride = int64_t{width_} * 4;
    view.Data = image_.data() + int64_t{changed.Y} * stride + int64_t{changed.X} * 4;
    view.Stride = stride;
    view.BytesPerPixel = 4;
    view.Rect = {changed.X - g.Area.X, changed.Y - g.Area.Y, changed.Width, changed.Height};
    return TGrabResult::Grabbed;
  }

  TPointerState Pointer() override {
    const TStreamCursor c = stream_->Cursor();
    TPointerState p;
    if (c.Known) {
      p.X = c.X;
      p.Y = c.Y;
      p.Visible = c.Visible;
      p.CursorSerial = c.Serial + 1;
    } else {
      // Without cursor metadata the pointer is where this desktop put it last.
      p.X = x_;
      p.Y = y_;
      p.CursorSerial = 1;
    }
    return p;
  }

  TCursorImage Cursor() override {
    const TStreamCursor c = stream_->Cursor();
    TCursorImage img;
    img.Serial = c.Serial + 1;
    if (!c.Known || c.Argb.empty()) {
      img.Standard = 2;  // the viewer's own arrow
      return img;
    }
    img.HotX = c.HotX;
    img.HotY = c.HotY;
    img.Width = c.Width;
    img.Height = c.Height;
    img.Argb.reserve(c.Argb.size());
    for (uint32_t px : c.Argb) img.Argb.push_back(Premultiplied(px));
    return img;
  }

  void MovePointer(int x, int y) override {
    x_ = std::clamp(x, 0, std::max(width_ - 1, 0));
    y_ = std::clamp(y, 0, std::max(height_ - 1, 0));
    session_->MotionAbsolute(x_, y_);
  }

  void Button(TMouseButton button, bool down) override {
    session_->Button(button == TMouseButton::Left    ? BTN_LEFT
                     : button == TMouseButton::Right ? BTN_RIGHT
                                                     : BTN_MIDDLE,
                     down);
  }

  void Wheel(int notches) override {
    if (notches != 0) session_->Axis(-std::clamp(notches, -100, 100));
  }

  bool Key(uint16_t vk, bool down) override {
    const auto keysym = static_cast<uint32_t>(x11::KeysymOfVk(vk));
    if (keysym == 0) return false;
    if (!down && !held_.count(keysym)) return true;
    if (!session_->Keysym(keysym, down)) return false;
    if (down) {
      held_.insert(keysym);
    } else {
      held_.erase(keysym);
    }
    return true;
  }

  // The compositor finds the key and the level's modifiers for a keysym itself.
  bool TypeChar(char32_t ch) override {
    const auto keysym = static_cast<uint32_t>(x11::KeysymOfChar(ch));
    if (keysym == 0 || !session_->Keysym(keysym, true)) return false;
    session_->Keysym(keysym, false);
    return true;
  }

  void ResetKeyboard() override {
    for (uint32_t keysym : held_) session_->Keysym(keysym, false);
    held_.clear();
  }

  // Neither the portal nor mutter reaches the wallpaper.
  bool HideWallpaper() override { return false; }
  bool ShowWallpaper() override { return false; }

  std::string UserName() const override {
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
  }

 private:
  bool Settle() {
    if (width_ > 0) return true;
    if (!stream_->WaitFirst(kNudgeAfterMs)) {
      session_->Nudge();
      if (!stream_->WaitFirst(kFirstFrameMs - kNudgeAfterMs)) return false;
    }
    TScreenRect damage;
    bool known = false;
    int w = 0, h = 0;
    if (!stream_->Take(image_, w, h, damage, known)) return false;
    width_ = w;
    height_ = h;
    diff_.Changed(spare_, image_, w, h);
    return width_ > 0;
  }

  std::shared_ptr<ICastInput> session_;
  std::unique_ptr<TPipeWireStream> stream_;
  std::vector<uint8_t> image_, spare_;
  int width_ = 0, height_ = 0;
  TFrameDiff diff_;
  int x_ = 0, y_ = 0;
  std::set<uint32_t> held_;
};

}  // namespace

std::unique_ptr<IDesktopDevice> MakeCastDesktop(std::shared_ptr<ICastInput> session,
                                                std::unique_ptr<TPipeWireStream> stream) {
  return std::make_unique<TCastDesktop>(std::move(session), std::move(stream));
}

}  // namespace talvenor::remote::wayland
