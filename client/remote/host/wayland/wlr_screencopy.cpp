#include "client/remote/host/wayland/wlr_screencopy.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "protocols/wlr-screencopy-unstable-v1-client.h"

namespace talvenor::remote::wayland {
namespace {

// A copy that fails this many times in a row (each time asked afresh) will not work.
constexpr int kFailuresInARow = 5;

bool SameOrder(uint32_t format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
}
bool SwappedOrder(uint32_t format) {
  return format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888;
}

TScreenRect Union(const TScreenRect& a, const TScreenRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const int x1 = std::max(a.X + a.Width, b.X + b.Width);
  const int y1 = std::max(a.Y + a.Height, b.Y + b.Height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

TWlrScreencopy::TWlrScreencopy(zwlr_screencopy_manager_v1* manager, wl_output* output,
                               wl_shm* shm)
    : manager_(manager),
      output_(output),
      shm_(shm),
      version_(zwlr_screencopy_manager_v1_get_version(manager)) {}

TWlrScreencopy::~TWlrScreencopy() {
  if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
}

void TWlrScreencopy::Request() {
  if (frame_ || broken_) return;
  static const zwlr_screencopy_frame_v1_listener listener = {
      &TWlrScreencopy::OnBuffer, &TWlrScreencopy::OnFlags,  &TWlrScreencopy::OnReady,
      &TWlrScreencopy::OnFailed, &TWlrScreencopy::OnDamage, &TWlrScreencopy::OnDmabuf,
      &TWlrScreencopy::OnBufferDone,
  };
  shm_offered_ = false;
  ready_ = failed_ = y_invert_ = false;
  damage_ = {};
  // The pointer is sent apart as cursor data; drawn into the image it would make every
  // move a changed picture.
  frame_ = zwlr_screencopy_manager_v1_capture_output(manager_, 0, output_);
  zwlr_screencopy_frame_v1_add_listener(frame_, &listener, this);
}

void TWlrScreencopy::OnBuffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format,
                              uint32_t width, uint32_t height, uint32_t stride) {
  auto* self = static_cast<TWlrScreencopy*>(data);
  if (!SameOrder(format) && !SwappedOrder(format)) return;
  self->shm_offered_ = true;
  self->format_ = format;
  self->offered_w_ = static_cast<int>(width);
  self->offered_h_ = static_cast<int>(height);
  self->offered_stride_ = static_cast<int>(stride);
  // Before version 3 the buffer event is the last word about buffers.
  if (self->version_ < 3) self->Copy();
}

void TWlrScreencopy::OnBufferDone(void* data, zwlr_screencopy_frame_v1*) {
  auto* self = static_cast<TWlrScreencopy*>(data);
  if (!self->shm_offered_) {
    // Only buffers of GPU memory or of a pixel layout we cannot read are offered.
    self->broken_ = true;
    zwlr_screencopy_frame_v1_destroy(self->frame_);
    self->frame_ = nullptr;
    return;
  }
  self->Copy();
}

void TWlrScreencopy::Copy() {
  if (!buffer_.Fits(offered_w_, offered_h_, offered_stride_, format_) &&
      !buffer_.Make(shm_, offered_w_, offered_h_, offered_stride_, format_)) {
    broken_ = true;
    zwlr_screencopy_frame_v1_destroy(frame_);
    frame_ = nullptr;
    return;
  }
  with_damage_ = !plain_ && version_ >= 2;
  if (with_damage_) {
    zwlr_screencopy_frame_v1_copy_with_damage(frame_, buffer_.Buffer());
  } else {
    zwlr_screencopy_frame_v1_copy(frame_, buffer_.Buffer());
  }
}

void TWlrScreencopy::OnFlags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<TWlrScreencopy*>(data)->y_invert_ = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void TWlrScreencopy::OnDamage(void* data, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y,
                              uint32_t width, uint32_t height) {
  auto* self = static_cast<TWlrScreencopy*>(data);
  self->damage_ = Union(self->damage_, TScreenRect{static_cast<int>(x), static_cast<int>(y),
                                                   static_cast<int>(width),
                                                   static_cast<int>(height)});
}

void TWlrScreencopy::OnDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}

void TWlrScreencopy::OnReady(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t,
                             uint32_t) {
  static_cast<TWlrScreencopy*>(data)->ready_ = true;
}

void TWlrScreencopy::OnFailed(void* data, zwlr_screencopy_frame_v1*) {
  static_cast<TWlrScreencopy*>(data)->failed_ = true;
}

bool TWlrScreencopy::Take(TScreenRect& changed) {
  changed = {};
  if (!frame_) return false;
  if (failed_) {
    // The output changed size or went away meanwhile: ask again from scratch.
    zwlr_screencopy_frame_v1_destroy(frame_);
    frame_ = nullptr;
    plain_ = true;
    if (++failures_ >= kFailuresInARow) broken_ = true;
    Request();
    return false;
  }
  if (!ready_) return false;
  failures_ = 0;
  const int w = buffer_.Width(), h = buffer_.Height();
  TScreenRect rect{0, 0, w, h};
  if (!valid_ || w != width_ || h != height_) {
    width_ = w;
    height_ = h;
    image_.assign(size_t(w) * size_t(h) * 4, 0);
  } else if (with_damage_ && !y_invert_) {
    rect = damage_;
    const int x0 = std::max(rect.X, 0), y0 = std::max(rect.Y, 0);
    const int x1 = std::min(rect.X + rect.Width, w), y1 = std::min(rect.Y + rect.Height, h);
    rect = x1 > x0 && y1 > y0 ? TScreenRect{x0, y0, x1 - x0, y1 - y0} : TScreenRect{};
  }
  const bool swap = SwappedOrder(buffer_.Format());
  for (int y = rect.Y; y < rect.Y + rect.Height; ++y) {
    const int from_row = y_invert_ ? h - 1 - y : y;
    const uint8_t* from = buffer_.Data() + int64_t{from_row} * buffer_.Stride() + int64_t{rect.X} * 4;
    uint8_t* to = image_.data() + int64_t{y} * Stride() + int64_t{rect.X} * 4;
    if (!swap) {
      std::memcpy(to, from, size_t(rect.Width) * 4);
      continue;
    }
    for (int x = 0; x < rect.Width; ++x) {
      to[4 * x] = from[4 * x + 2];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x];
      to[4 * x + 3] = from[4 * x + 3];
    }
  }
  valid_ = true;
  plain_ = false;
  zwlr_screencopy_frame_v1_destroy(frame_);
  frame_ = nullptr;
  Request();
  changed = rect;
  return true;
}

}  // namespace talvenor::remote::wayland
