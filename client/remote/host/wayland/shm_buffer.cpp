#include "client/remote/host/wayland/shm_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

namespace talvenor::remote::wayland {

int AnonymousFile(const void* bytes, size_t size) {
  const int fd = memfd_create("talvenor", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return -1;
  }
  if (bytes && size > 0) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      return -1;
    }
    std::memcpy(p, bytes, size);
    munmap(p, size);
  }
  // The compositor maps it too: a file that shrank under it would end it with SIGBUS.
  fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
  return fd;
}

TShmBuffer::~TShmBuffer() { Drop(); }

bool TShmBuffer::Make(wl_shm* shm, int width, int height, int stride, uint32_t format) {
  Drop();
  if (width <= 0 || height <= 0 || stride < width || !shm) return false;
  const size_t size = size_t(stride) * size_t(height);
  const int fd = AnonymousFile(nullptr, size);
  if (fd < 0) return false;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size));
  buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  close(fd);
  data_ = static_cast<uint8_t*>(p);
  size_ = size;
  width_ = width;
  height_ = height;
  stride_ = stride;
  format_ = format;
  return buffer_ != nullptr;
}

void TShmBuffer::Drop() {
  if (buffer_) wl_buffer_destroy(buffer_);
  if (data_) munmap(data_, size_);
  buffer_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  width_ = height_ = stride_ = 0;
  format_ = 0;
}

}  // namespace talvenor::remote::wayland
