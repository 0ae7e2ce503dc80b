#pragma once
// Finds what changed between two frames of a stream that does not say: every row is hashed
// first (one pass over the new frame; equal hashes mean an unchanged row), and only the rows
// whose hash changed are compared in 64-pixel columns against the previous frame, which the
// caller keeps. A still screen costs one hashing pass per frame the compositor sends.

#include <cstdint>
#include <vector>

#include "client/remote/desktop/desktop_settings.h"

namespace talvenor::remote::wayland {

class TFrameDiff {
 public:
  // The bounding rectangle of what differs between `before` and `after` (both width × 4
  // bytes a row), and remembers the hashes of `after`. Everything when the size changed or
  // nothing was seen before; empty when equal.
  TScreenRect Changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      int width, int height);
  void Forget() { hashes_.clear(); }

 private:
  std::vector<uint64_t> hashes_;
  int width_ = 0;
};

}  // namespace talvenor::remote::wayland
