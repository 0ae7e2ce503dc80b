#pragma once
// The block codec of shared screens. A block is read as 32-bit words (a trailing part
// shorter than a word travels raw); each item starts with a code byte:
//
//   0            count (1 byte), that many raw bytes         (only the trailing 1 to 3 bytes)
//   1..241       -                                            skip that many words
//   242 / 243    count (2 / 4 bytes)                          skip count words
//   244..246     count (1 byte), value (1 / 2 / 4 bytes)      fill count words with the value
//   247..249     count (2 bytes), value (1 / 2 / 4 bytes)     (1 byte: every byte of the word,
//   250..252     count (4 bytes), value (1 / 2 / 4 bytes)      2 bytes: both halves)
//   253..255     count (1 / 2 / 4 bytes), count words         copy words literally
//
// Counts and values are little-endian and always in their shortest form. Skipped words
// keep what the receiver's image already holds, which is what makes delta frames small.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvenor::screen {

// The one text every decoding failure carries, whatever the cause: a frame that does not
// fit the image is dropped as a whole by the receiver.
inline constexpr const char* kDecodeError = "Error decompressing image";

class TScreenError : public std::runtime_error {
 public:
  TScreenError() : std::runtime_error(kDecodeError) {}
};

// Appends the encoding of a whole block: runs of two or more equal words become fills,
// everything else literal runs.
void EncodeBlockFull(std::span<const uint8_t> block, std::string& out);

// Appends the encoding of `block` against `previous`, the image the receiver holds for the
// same block: unchanged words become skips (none at the end), changed stretches are encoded
// as by EncodeBlockFull. Nothing is appended when nothing changed. A `previous` of another
// size counts as unknown and gives the full encoding.
void EncodeBlockDelta(std::span<const uint8_t> block, std::span<const uint8_t> previous,
                      std::string& out);

// The bytes a decode wrote, as offsets into its target: [Lo, Hi), empty when Lo >= Hi.
struct TWrittenRange {
  uint64_t Lo = UINT64_MAX;
  uint64_t Hi = 0;
  bool Empty() const { return Lo >= Hi; }
};

// Applies an encoded block to `target` (the image buffer from the block's offset to its
// end). Throws TScreenError for a code that would write or skip past the end of `target`,
// or that needs more input than there is. What was written before the failure stays.
// With `written`, widens it by every byte written (skips write nothing), so a receiver
// can redraw only that part.
void DecodeBlock(std::string_view encoded, std::span<uint8_t> target,
                 TWrittenRange* written = nullptr);

}  // namespace talvenor::screen
