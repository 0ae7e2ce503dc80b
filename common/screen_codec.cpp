#include "common/screen_codec.h"

#include <algorithm>
#include <cstring>

namespace talvenor::screen {

namespace {

constexpr uint8_t kRaw = 0;
constexpr uint8_t kSkipMaxShort = 241;
constexpr uint8_t kSkip16 = 242;
constexpr uint8_t kSkip32 = 243;
constexpr uint8_t kFill = 244;     // + 3 × count size index + value size index
constexpr uint8_t kLiteral = 253;  // + count size index

constexpr uint64_t kMaxCount = 0xFFFFFFFFu;

inline uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// Size index of a fill or literal count: 0 for 1 byte, 1 for 2, 2 for 4.
inline int CountSize(uint64_t count) {
  return count < 0x100 ? 0 : count < 0x10000 ? 1 : 2;
}

inline char* PutCount(char* p, uint64_t count, int size_index) {
  *p++ = static_cast<char>(count);
  if (size_index >= 1) *p++ = static_cast<char>(count >> 8);
  if (size_index == 2) {
    *p++ = static_cast<char>(count >> 16);
    *p++ = static_cast<char>(count >> 24);
  }
  return p;
}

void PutSkip(std::string& out, uint64_t words) {
  while (words > 0) {
    const uint64_t n = std::min(words, kMaxCount);
    char head[5];
    char* p = head;
    if (n <= kSkipMaxShort) {
      *p++ = static_cast<char>(n);
    } else if (n < 0x10000) {
      *p++ = static_cast<char>(kSkip16);
      p = PutCount(p, n, 1);
    } else {
      *p++ = static_cast<char>(kSkip32);
      p = PutCount(p, n, 2);
    }
    out.append(head, p - head);
    words -= n;
  }
}

// `value` points at the word's own bytes, so a fill is written in the block's byte order.
void PutFill(std::string& out, const uint8_t* value, uint64_t words) {
  const uint32_t w = Word(value);
  const int value_size = (w == value[0] * 0x01010101u) ? 0 : ((w >> 16) == (w & 0xFFFFu)) ? 1 : 2;
  const int value_bytes = value_size == 2 ? 4 : value_size + 1;
  while (words > 0) {
    const uint64_t n = std::min(words, kMaxCount);
    const int count_size = CountSize(n);
    char head[9];
    char* p = head;
    *p++ = static_cast<char>(kFill + 3 * count_size + value_size);
    p = PutCount(p, n, count_size);
    std::memcpy(p, value, value_bytes);
    p += value_bytes;
    out.append(head, p - head);
    words -= n;
  }
}

void PutLiteral(std::string& out, const uint8_t* data, uint64_t words) {
  while (words > 0) {
    const uint64_t n = std::min(words, kMaxCount);
    const int count_size = CountSize(n);
    char head[5];
    char* p = head;
    *p++ = static_cast<char>(kLiteral + count_size);
    p = PutCount(p, n, count_size);
    out.append(head, p - head);
    out.append(reinterpret_cast<const char*>(data), n * 4);
    data += n * 4;
    words -= n;
  }
}

void PutRaw(std::string& out, const uint8_t* data, size_t bytes) {
  out.push_back(static_cast<char>(kRaw));
  out.push_back(static_cast<char>(bytes));
  out.append(reinterpret_cast<const char*>(data), bytes);
}

// Fills and literal runs for words [0, n) of `p`.
void EncodeWords(const uint8_t* p, size_t n, std::string& out) {
  size_t i = 0;
  while (i < n) {
    const uint32_t w = Word(p + i * 4);
    if (i + 1 < n && Word(p + (i + 1) * 4) == w) {
      size_t j = i + 2;
      while (j < n && Word(p + j * 4) == w) ++j;
      PutFill(out, p + i * 4, j - i);
      i = j;
      continue;
    }
    // A literal run ends where two equal consecutive words begin.
    size_t j = i + 1;
    uint32_t prev = j < n ? Word(p + j * 4) : 0;
    while (j + 1 < n) {
      const uint32_t next = Word(p + (j + 1) * 4);
      if (next == prev) break;
      prev = next;
      ++j;
    }
    if (j + 1 == n) j = n;
    PutLiteral(out, p + i * 4, j - i);
    i = j;
  }
}

// The first word at or after `i` where the two images differ (n when none does). Large
// unchanged areas are passed over with memcmp, which is much faster than a word loop.
size_t FirstChanged(const uint8_t* a, const uint8_t* b, size_t i, size_t n) {
  constexpr size_t kBig = 1024, kSmall = 16;
  while (i + kBig <= n && std::memcmp(a + i * 4, b + i * 4, kBig * 4) == 0) i += kBig;
  while (i + kSmall <= n && std::memcmp(a + i * 4, b + i * 4, kSmall * 4) == 0) i += kSmall;
  while (i < n && Word(a + i * 4) == Word(b + i * 4)) ++i;
  return i;
}

size_t FirstUnchanged(const uint8_t* a, const uint8_t* b, size_t i, size_t n) {
  while (i < n && Word(a + i * 4) != Word(b + i * 4)) ++i;
  return i;
}

}  // namespace

void EncodeBlockFull(std::span<const uint8_t> block, std::string& out) {
  const size_t words = block.size() / 4;
  EncodeWords(block.data(), words, out);
  if (const size_t tail = block.size() % 4) PutRaw(out, block.data() + words * 4, tail);
}

void EncodeBlockDelta(std::span<const uint8_t> block, std::span<const uint8_t> previous,
                      std::string& out) {
  if (previous.size() != block.size()) return EncodeBlockFull(block, out);
  const uint8_t* cur = block.data();
  const uint8_t* old = previous.data();
  const size_t n = block.size() / 4;
  size_t i = 0;
  while (i < n) {
    const size_t changed = FirstChanged(cur, old, i, n);
    if (changed == n) break;
    const size_t end = FirstUnchanged(cur, old, changed + 1, n);
    PutSkip(out, changed - i);
    EncodeWords(cur + changed * 4, end - changed, out);
    i = end;
  }
  const size_t tail = block.size() % 4;
  if (tail && std::memcmp(cur + n * 4, old + n * 4, tail) != 0) {
    PutSkip(out, n - std::min(i, n));
    PutRaw(out, cur + n * 4, tail);
  }
}

void DecodeBlock(std::string_view encoded, std::span<uint8_t> target, TWrittenRange* written) {
  const auto* in = reinterpret_cast<const uint8_t*>(encoded.data());
  const uint8_t* const in_end = in + encoded.size();
  uint8_t* out = target.data();
  // Remaining room and input are tracked as sizes, never as pointers past the end.
  uint64_t room = target.size();

  auto need = [&](uint64_t bytes) {
    if (static_cast<uint64_t>(in_end - in) < bytes) throw TScreenError();
  };
  auto count = [&](int size_index) -> uint64_t {
    const int bytes = size_index == 0 ? 1 : size_index == 1 ? 2 : 4;
    need(bytes);
    uint64_t c = 0;
    for (int k = 0; k < bytes; ++k) c |= uint64_t{in[k]} << (8 * k);
    in += bytes;
    return c;
  };
  auto advance = [&](uint64_t bytes) {
    if (bytes > room) throw TScreenError();
    out += bytes;
    room -= bytes;
  };
  auto wrote = [&](uint64_t bytes) {
    if (!written || bytes == 0) return;
    const auto at = static_cast<uint64_t>(out - target.data());
    written->Lo = std::min(written->Lo, at);
    written->Hi = std::max(written->Hi, at + bytes);
  };

  while (in < in_end) {
    const uint8_t code = *in++;
    if (code == kRaw) {
      const uint64_t n = count(0);
      need(n);
      if (n > room) throw TScreenError();
      std::memcpy(out, in, n);
      in += n;
      wrote(n);
      advance(n);
    } else if (code <= kSkipMaxShort) {
      advance(uint64_t{code} * 4);
    } else if (code == kSkip16 || code == kSkip32) {
      advance(count(code == kSkip16 ? 1 : 2) * 4);
    } else if (code < kLiteral) {
      const int count_size = (code - kFill) / 3;
      const int value_size = (code - kFill) % 3;
      const uint64_t n = count(count_size);
      const int value_bytes = value_size == 2 ? 4 : value_size + 1;
      need(value_bytes);
      uint8_t v[4];
      for (int k = 0; k < 4; ++k) v[k] = in[k % value_bytes];
      in += value_bytes;
      if (n * 4 > room) throw TScreenError();
      if (value_size == 0) {
        std::memset(out, v[0], n * 4);
      } else {
        uint32_t w;
        std::memcpy(&w, v, 4);
        for (uint64_t k = 0; k < n; ++k) std::memcpy(out + k * 4, &w, 4);
      }
      wrote(n * 4);
      advance(n * 4);
    } else {
      const uint64_t n = count(code - kLiteral);
      need(n * 4);
      if (n * 4 > room) throw TScreenError();
      std::memcpy(out, in, n * 4);
      in += n * 4;
      wrote(n * 4);
      advance(n * 4);
    }
  }
}

}  // namespace talvenor::screen
