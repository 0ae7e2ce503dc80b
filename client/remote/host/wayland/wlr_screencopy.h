#pragma once
// One output of a wlroots compositor, copied into an image of our own through
// wlr-screencopy. One copy request is always outstanding: after the first (plain) copy
// each asks to be answered only once the output has changed, with the rectangles that
// changed, so a still screen costs no copying and no wake-up at all.
//
// Not thread-safe; events are read when the owner pumps the connection.

#include <cstdint>
#include <vector>

#include "client/remote/desktop/desktop_settings.h"
#include "client/remote/host/wayland/shm_buffer.h"

struct wl_output;
struct wl_shm;
struct zwlr_screencopy_frame_v1;
struct zwlr_screencopy_manager_v1;

namespace talvenor::remote::wayland {

class TWlrScreencopy {
 public:
  TWlrScreencopy(zwlr_screencopy_manager_v1* manager, wl_output* output, wl_shm* shm);
  ~TWlrScreencopy();
  TWlrScreencopy(const TWlrScreencopy&) = delete;
  TWlrScreencopy& operator=(const TWlrScreencopy&) = delete;

  // Asks for a copy when none is outstanding (the first, and after a failure, a plain one).
  void Request();
  // Takes a finished copy into the image: true when one was there, with `changed` the
  // output's rectangle that changed since the last one taken (all of it after a plain
  // copy or a size change).
  bool Take(TScreenRect& changed);
  // A copy failed for good (an unsupported pixel format): nothing more will come.
  bool Broken() const { return broken_; }

  // The output as last copied: rows top first, 0x??RRGGBB little-endian words.
  bool Valid() const { return valid_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  const uint8_t* Image() const { return image_.data(); }
  int64_t Stride() const { return int64_t{width_} * 4; }

 private:
  static void OnBuffer(void*, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                       uint32_t height, uint32_t stride);
  static void OnFlags(void*, zwlr_screencopy_frame_v1*, uint32_t flags);
  static void OnReady(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t);
  static void OnFailed(void*, zwlr_screencopy_frame_v1*);
  static void OnDamage(void*, zwlr_screencopy_frame_v1*, uint32_t x, uint32_t y, uint32_t width,
                       uint32_t height);
  static void OnDmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t);
  static void OnBufferDone(void*, zwlr_screencopy_frame_v1*);
  void Copy();

  zwlr_screencopy_manager_v1* manager_;
  wl_output* output_;
  wl_shm* shm_;
  uint32_t version_;
  zwlr_screencopy_frame_v1* frame_ = nullptr;
  TShmBuffer buffer_;
  bool shm_offered_ = false;
  uint32_t format_ = 0;
  int offered_w_ = 0, offered_h_ = 0, offered_stride_ = 0;
  bool y_invert_ = false;
  bool ready_ = false;
  bool failed_ = false;
  bool broken_ = false;
  int failures_ = 0;
  bool plain_ = true;  // the next copy is a plain one (no damage known)
  bool with_damage_ = false;  // the outstanding copy was asked with damage
  TScreenRect damage_;
  bool valid_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> image_;
};

}  // namespace talvenor::remote::wayland
