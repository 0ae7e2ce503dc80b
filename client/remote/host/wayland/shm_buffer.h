#pragma once
// A wl_buffer in anonymous shared memory (memfd), mapped here for reading and writing.
// The compositor reads or writes it between a request that names it and the event that
// hands it back; the owner keeps to that.

#include <cstddef>
#include <cstdint>

struct wl_buffer;
struct wl_shm;

namespace talvenor::remote::wayland {

class TShmBuffer {
 public:
  TShmBuffer() = default;
  ~TShmBuffer();
  TShmBuffer(const TShmBuffer&) = delete;
  TShmBuffer& operator=(const TShmBuffer&) = delete;

  // (Re)makes the buffer; false when memory or the compositor refuses. `format` is a
  // wl_shm format code.
  bool Make(wl_shm* shm, int width, int height, int stride, uint32_t format);
  void Drop();

  bool Fits(int width, int height, int stride, uint32_t format) const {
    return buffer_ && width == width_ && height == height_ && stride == stride_ &&
           format == format_;
  }
  wl_buffer* Buffer() const { return buffer_; }
  uint8_t* Data() const { return data_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  uint32_t Format() const { return format_; }

 private:
  wl_buffer* buffer_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  int width_ = 0, height_ = 0, stride_ = 0;
  uint32_t format_ = 0;
};

// Anonymous memory holding `bytes` (memfd, sealed against shrinking where offered); the
// descriptor, or -1. Also how a keymap is handed to the compositor.
int AnonymousFile(const void* bytes, size_t size);

}  // namespace talvenor::remote::wayland
