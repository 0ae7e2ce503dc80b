#include "client/remote/host/wayland/frame_diff.h"

#include <algorithm>
#include <cstring>

namespace talvenor::remote::wayland {
namespace {

constexpr int kColumn = 64;  // pixels compared at a time in a changed row

// FNV-1a over 64-bit words: fast, and a change of any word changes it.
uint64_t HashRow(const uint8_t* row, size_t bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, row + i, 8);
    h = (h ^ w) * 0x100000001b3ULL;
  }
  for (; i < bytes; ++i) h = (h ^ row[i]) * 0x100000001b3ULL;
  return h;
}

}  // namespace

TScreenRect TFrameDiff::Changed(const std::vector<uint8_t>& before,
                                const std::vector<uint8_t>& after, int width, int height) {
  const size_t row_bytes = size_t(width) * 4;
  const bool fresh = width != width_ || hashes_.size() != size_t(height) ||
                     before.size() < row_bytes * height;
  std::vector<uint64_t> hashes(static_cast<size_t>(height));
  int top = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    hashes[y] = HashRow(after.data() + y * row_bytes, row_bytes);
    if (fresh || hashes[y] != hashes_[y]) {
      if (top < 0) top = y;
      bottom = y;
    }
  }
  hashes_.swap(hashes);
  width_ = width;
  if (fresh) return {0, 0, width, height};
  if (top < 0) return {};
  int left = width, right = -1;
  for (int y = top; y <= bottom; ++y) {
    if (hashes_[y] == hashes[y]) continue;  // `hashes` now holds the previous frame's
    const uint8_t* a = before.data() + y * row_bytes;
    const uint8_t* b = after.data() + y * row_bytes;
    for (int x = 0; x < width; x += kColumn) {
      const int n = std::min(kColumn, width - x);
      if (std::memcmp(a + size_t(x) * 4, b + size_t(x) * 4, size_t(n) * 4) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + n - 1);
    }
  }
  if (right < 0) return {};  // hashes differed, pixels not: nothing to send
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace talvenor::remote::wayland
