#pragma once
// Screen data: what a desktop host sends in "init" and "next" and what a control applies
// to its copy of the remote screen. It is a record in value code:
//   "res"  {"Width", "Height", "Bits", "Bytes"}  geometry; a new, blank image follows
//   "pal"  bytes                                 palette record of 4- and 8-bit images
//   "scr"  [{"at", "img" | "zip"}, ...]          encoded blocks at byte offsets
// and, accepted from older hosts, "diff" / "put" (arrays of encoded blocks) with "at" (an
// array of offsets at the same positions).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_codec.h"
#include "common/screen_format.h"
#include "common/value.h"

namespace talvenor::screen {

struct TScreenRes {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Bits = 0;   // the host screen's bits per pixel
  int32_t Bytes = 0;  // transmitted bytes per pixel: 0 (4 bits), 1, 2 or 4
  friend bool operator==(const TScreenRes&, const TScreenRes&) = default;
};

struct TScreenBlock {
  int64_t At = 0;    // byte offset in the image buffer
  std::string Data;  // encoded block
  bool Zip = false;  // Data is the encoded block deflated with zlib
};

struct TScreenData {
  std::optional<TScreenRes> Res;
  std::string Pal;  // empty: no new palette
  std::vector<TScreenBlock> Scr;
  bool empty() const { return !Res && Pal.empty() && Scr.empty(); }
};

TRecord ScreenDataRecord(const TScreenData& data);
// The record in value code, as it travels in "init" and "next".
std::string EncodeScreenData(const TScreenData& data);

// The largest screen a control agrees to hold. A host's "res" beyond these is refused
// rather than allocated: 16384 pixels a side covers a 2 × 2 wall of 8K monitors, and
// 256 MiB covers 8K × 8K at 32 bits.
inline constexpr int32_t kMaxScreenSide = 16384;
inline constexpr int64_t kMaxScreenBytes = int64_t{256} << 20;

// A compressed ("zip") block may inflate to at most the room left in the image from its
// offset, plus the codec's worst-case overhead on top of raw pixels (well under 1/256 of
// the size, plus a few bytes at the ends). More than that is refused as malformed.
int64_t MaxInflatedBlock(int64_t room);

// The control's copy of a remote screen. Decode applies one screen data text; it writes
// straight into the image buffer, so skipped words keep the previous frame's pixels.
class TScreenDecoder {
 public:
  // True when "res", "pal" or any block arrived. Throws TScreenError ("Error decompressing
  // image") for malformed data, an absurd "res", a block that does not fit the image, an
  // over-long inflated block and the mirror-driver variants "di" / "pu", which no host of
  // this system sends. The image keeps whatever was applied before the failure.
  bool Decode(std::string_view data);

  bool HasImage() const { return !pixels_.empty(); }
  const TScreenRes& Res() const { return res_; }
  int64_t RowBytes() const { return row_bytes_; }
  // Rows bottom first, RowBytes() each, in the transmitted pixel format.
  std::span<const uint8_t> Pixels() const { return pixels_; }
  const std::vector<TRGB>& Palette() const { return palette_; }
  // What the last Decode changed: the bytes of the image buffer it wrote, and whether it
  // brought a new image ("res") or palette, either of which changes every pixel shown.
  const TWrittenRange& Written() const { return written_; }
  bool NewImage() const { return new_image_; }
  bool NewPalette() const { return new_palette_; }

 private:
  void ApplyRes(const TRecord& res);
  void ApplyBlock(int64_t at, std::string_view data, bool zip);

  TScreenRes res_;
  int64_t row_bytes_ = 0;
  std::vector<uint8_t> pixels_;
  std::vector<TRGB> palette_;
  std::string inflated_;  // work buffer for "zip" blocks, reused between frames
  TWrittenRange written_;
  bool new_image_ = false;
  bool new_palette_ = false;
};

}  // namespace talvenor::screen
