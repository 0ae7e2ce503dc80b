#pragma once
// The host's side of screen sharing, after capture: it cuts each grabbed image (already in
// the transmitted pixel format) into blocks, reduces colours with the pixel mask and
// encodes what changed since the block was last sent.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/screen_data.h"
#include "common/screen_format.h"

namespace talvenor::screen {

struct TEncoderSetup {
  int Width = 0;
  int Height = 0;
  int Bits = 32;  // the screen's bits per pixel
  TrdColorLimit ColorLimit = rdColor8bit;
  int Blocks = 1;         // 1 to 12
  int64_t ByteLimit = 0;  // encoded bytes per frame; 0 for any size
};

class TScreenEncoder {
 public:
  // Starts over for a new geometry or colour depth: every block is sent whole again and
  // the next frame carries "res" (and "pal" for palette formats).
  void Setup(const TEncoderSetup& setup);

  const TScreenRes& Res() const { return res_; }
  int64_t RowBytes() const { return row_bytes_; }
  int64_t ImageBytes() const { return row_bytes_ * res_.Height; }
  const std::vector<TBlock>& Blocks() const { return blocks_; }
  uint32_t Mask() const { return mask_; }

  // Encodes the changed blocks of `image` (ImageBytes() long). Without a byte limit one
  // changed block goes per frame; with one, blocks are added until the limit is passed
  // (after a set-up every block goes at once). The next frame continues with the block
  // after the last one sent. Empty when nothing changed.
  TScreenData Frame(std::span<const uint8_t> image);

  // The whole screen for a newly admitted viewer, every block encoded whole. It does not
  // change what the current viewers are known to hold.
  TScreenData Initial(std::span<const uint8_t> image) const;

 private:
  TScreenRes res_;
  int64_t row_bytes_ = 0;
  int64_t byte_limit_ = 0;
  uint32_t mask_ = 0xFFFFFFFFu;
  std::vector<TBlock> blocks_;
  std::vector<std::vector<uint8_t>> previous_;  // empty until the block was sent once
  std::vector<uint8_t> work_;
  size_t next_block_ = 0;
  bool after_setup_ = false;
};

}  // namespace talvenor::screen
