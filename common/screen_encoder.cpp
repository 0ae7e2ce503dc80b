#include "common/screen_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace talvenor::screen {

void TScreenEncoder::Setup(const TEncoderSetup& s) {
  if (s.Width <= 0 || s.Height <= 0 || s.Width > kMaxScreenSide || s.Height > kMaxScreenSide)
    throw std::invalid_argument("screen size out of range");
  res_.Width = s.Width;
  res_.Height = s.Height;
  res_.Bits = s.Bits;
  res_.Bytes = BytesPerPixel(s.Bits, s.ColorLimit);
  row_bytes_ = screen::RowBytes(s.Width, res_.Bytes);
  byte_limit_ = std::max<int64_t>(s.ByteLimit, 0);
  mask_ = PixelMask(s.ColorLimit, res_.Bytes);
  blocks_ = BlockLayout(s.Height, row_bytes_, std::clamp(s.Blocks, 1, 12), byte_limit_);
  previous_.assign(blocks_.size(), {});
  next_block_ = 0;
  after_setup_ = true;
}

TScreenData TScreenEncoder::Frame(std::span<const uint8_t> image) {
  if (static_cast<int64_t>(image.size()) != ImageBytes())
    throw std::invalid_argument("image size does not match the encoder set-up");
  TScreenData frame;
  if (after_setup_) {
    frame.Res = res_;
    frame.Pal = PaletteRecord(res_.Bytes);
  }
  const size_t count = blocks_.size();
  size_t bytes = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t i = (next_block_ + k) % count;
    const TBlock& b = blocks_[i];
    work_.assign(image.begin() + b.At, image.begin() + b.At + b.Size);
    ApplyPixelMask(work_, mask_);
    std::string encoded;
    // A block not sent since the set-up has no previous image, so it goes whole.
    EncodeBlockDelta(work_, previous_[i], encoded);
    previous_[i].swap(work_);
    if (encoded.empty()) continue;
    bytes += encoded.size();
    frame.Scr.push_back({b.At, std::move(encoded), false});
    const bool stop =
        byte_limit_ == 0 ? true : !after_setup_ && static_cast<int64_t>(bytes) > byte_limit_;
    if (stop) {
      next_block_ = (i + 1) % count;
      break;
    }
  }
  after_setup_ = false;
  return frame;
}

TScreenData TScreenEncoder::Initial(std::span<const uint8_t> image) const {
  if (static_cast<int64_t>(image.size()) != ImageBytes())
    throw std::invalid_argument("image size does not match the encoder set-up");
  TScreenData frame;
  frame.Res = res_;
  frame.Pal = PaletteRecord(res_.Bytes);
  std::vector<uint8_t> work;
  for (const TBlock& b : blocks_) {
    work.assign(image.begin() + b.At, image.begin() + b.At + b.Size);
    ApplyPixelMask(work, mask_);
    std::string encoded;
    EncodeBlockFull(work, encoded);
    frame.Scr.push_back({b.At, std::move(encoded), false});
  }
  return frame;
}

}  // namespace talvenor::screen
