#include "net/compression.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace talvenor::net {

std::string Deflate(std::string_view data, int level) {
  if (level < -1 || level > 9) level = -1;
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) throw TCompressionError("zlib: cannot start deflate");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const size_t written = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw TCompressionError("zlib: deflate failed");
  out.resize(written);
  return out;
}

TDeflatedPart DeflatePart(std::string_view data, int level) {
  if (level < -1 || level > 9) level = -1;
  z_stream zs{};
  // Raw deflate: the zlib header and check value are written once, by JoinDeflated.
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw TCompressionError("zlib: cannot start deflate");
  TDeflatedPart part;
  // The bound covers the blocks; a sync flush adds an empty stored block of a few bytes.
  part.Blocks.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(part.Blocks.data());
  zs.avail_out = static_cast<uInt>(part.Blocks.size());
  // A sync flush ends on a byte boundary without a final block, so parts can follow it.
  const int rc = deflate(&zs, Z_SYNC_FLUSH);
  const bool done = rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0;
  const size_t written = zs.total_out;
  deflateEnd(&zs);
  if (!done) throw TCompressionError("zlib: deflate failed");
  part.Blocks.resize(written);
  part.Adler = static_cast<uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  part.PlainSize = data.size();
  return part;
}

std::string JoinDeflated(const std::vector<const TDeflatedPart*>& parts) {
  // 0x78 0x9c: deflate with a 32 KiB window, no preset dictionary (the header's check bits
  // make it a multiple of 31).
  static constexpr char kHeader[] = {'\x78', '\x9c'};
  // An empty final block of fixed codes.
  static constexpr char kLastBlock[] = {'\x03', '\x00'};
  size_t size = sizeof kHeader + sizeof kLastBlock + 4;
  for (const TDeflatedPart* p : parts) size += p->Blocks.size();
  std::string out;
  out.reserve(size);
  out.append(kHeader, sizeof kHeader);
  uLong adler = adler32(0, nullptr, 0);
  for (const TDeflatedPart* p : parts) {
    out += p->Blocks;
    adler = adler32_combine(adler, p->Adler, static_cast<z_off_t>(p->PlainSize));
  }
  out.append(kLastBlock, sizeof kLastBlock);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler >> shift) & 0xff);
  return out;
}

std::string Inflate(std::string_view data, size_t max_bytes) {
  return Inflate(data, max_bytes, nullptr);
}

std::string Inflate(std::string_view data, size_t max_bytes,
                    const std::function<bool(size_t bytes)>& may_hold) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw TCompressionError("zlib: cannot start inflate");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  // Start from a guess and grow; never beyond the limit plus one chunk.
  size_t chunk = std::clamp<size_t>(data.size() * 4, 4096, 1 << 20);
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t used = out.size();
    if (used > max_bytes) break;
    const size_t grow = std::min(chunk, max_bytes + 1 - used);
    if (may_hold && used + grow > out.capacity() &&
        !may_hold(out.capacity() + std::max(out.capacity() * 2, used + grow))) {
      inflateEnd(&zs);
      throw TInflateRefused("no memory free to inflate the body now");
    }
    out.resize(used + grow);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(grow);
    rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + (grow - zs.avail_out));
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // the input ends before the stream
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    chunk = std::min<size_t>(chunk * 2, 16 << 20);
  }
  const bool tail = zs.avail_in != 0;
  inflateEnd(&zs);
  if (out.size() > max_bytes)
    throw TCompressionError("compressed body inflates beyond " + std::to_string(max_bytes) +
                            " bytes");
  if (rc != Z_STREAM_END) throw TCompressionError("malformed zlib stream");
  if (tail) throw TCompressionError("bytes after the zlib stream");
  return out;
}

}  // namespace talvenor::net
