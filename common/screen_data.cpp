#include "common/screen_data.h"

#include <zlib.h>

#include <algorithm>

#include "common/codec.h"

namespace talvenor::screen {

TRecord ScreenDataRecord(const TScreenData& data) {
  TRecord rec;
  if (data.Res) {
    rec.Append("res", TRecord{{"Width", data.Res->Width},
                              {"Height", data.Res->Height},
                              {"Bits", data.Res->Bits},
                              {"Bytes", data.Res->Bytes}});
  }
  if (!data.Pal.empty()) rec.Append("pal", TValue::Bytes(data.Pal));
  if (!data.Scr.empty()) {
    TArray scr;
    scr.reserve(data.Scr.size());
    for (const TScreenBlock& b : data.Scr) {
      // Offsets stay 32-bit integers while they fit, which every real screen does.
      TValue at = b.At <= INT32_MAX ? TValue(static_cast<int32_t>(b.At)) : TValue(b.At);
      scr.emplace_back(
          TRecord{{"at", std::move(at)}, {b.Zip ? "zip" : "img", TValue::Bytes(b.Data)}});
    }
    rec.Append("scr", std::move(scr));
  }
  return rec;
}

std::string EncodeScreenData(const TScreenData& data) {
  return Encode(TValue(ScreenDataRecord(data)));
}

int64_t MaxInflatedBlock(int64_t room) {
  return room + room / 256 + 64;
}

namespace {

// Value code limits for a screen data text: shallow, and no more items than blocks of a
// few rows each on the largest screen could need.
TDecodeLimits ScreenLimits(size_t bytes) {
  TDecodeLimits l;
  l.MaxBytes = bytes;
  l.MaxDepth = 4;
  l.MaxElements = size_t{1} << 20;
  return l;
}

void Inflate(std::string_view in, int64_t limit, std::string& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw TScreenError();
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(in.size(), UINT32_MAX));
  // Grow from a modest guess; the limit (checked by the caller) caps every step.
  size_t size = static_cast<size_t>(std::min<int64_t>(limit, int64_t{64} << 10));
  out.resize(size);
  size_t done = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
    z.avail_out = static_cast<uInt>(size - done);
    const int rc = inflate(&z, Z_NO_FLUSH);
    done = size - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw TScreenError();
    if (z.avail_out == 0) {
      if (static_cast<int64_t>(size) >= limit) throw TScreenError();
      size = static_cast<size_t>(std::min<int64_t>(limit, static_cast<int64_t>(size) * 2));
      out.resize(size);
    } else if (z.avail_in == 0 || rc == Z_BUF_ERROR) {
      throw TScreenError();  // the stream stops before its end, or makes no progress
    }
  }
  out.resize(done);
}

}  // namespace

void TScreenDecoder::ApplyRes(const TRecord& res) {
  TScreenRes r;
  r.Width = res.Get("Width").AsInteger();
  r.Height = res.Get("Height").AsInteger();
  r.Bits = res.Get("Bits").AsInteger();
  r.Bytes = res.Get("Bytes").AsInteger();
  if (r.Width <= 0 || r.Height <= 0 || r.Width > kMaxScreenSide || r.Height > kMaxScreenSide)
    throw TScreenError();
  if (r.Bytes != 0 && r.Bytes != 1 && r.Bytes != 2 && r.Bytes != 4) throw TScreenError();
  const int64_t row_bytes = screen::RowBytes(r.Width, r.Bytes);
  const int64_t size = row_bytes * r.Height;
  if (size <= 0 || size > kMaxScreenBytes) throw TScreenError();
  // A new image: whatever the previous one showed is gone.
  pixels_.assign(static_cast<size_t>(size), 0);
  res_ = r;
  row_bytes_ = row_bytes;
}

void TScreenDecoder::ApplyBlock(int64_t at, std::string_view data, bool zip) {
  const auto size = static_cast<int64_t>(pixels_.size());
  if (at < 0 || at > size) throw TScreenError();
  std::span<uint8_t> target(pixels_.data() + at, static_cast<size_t>(size - at));
  TWrittenRange w;
  if (zip) {
    Inflate(data, MaxInflatedBlock(size - at), inflated_);
    data = inflated_;
  }
  // Recorded also when the block fails half-way: what it wrote before stays in the image.
  struct Note {
    TWrittenRange& w;
    TWrittenRange& all;
    uint64_t at;
    ~Note() {
      if (w.Empty()) return;
      all.Lo = std::min(all.Lo, at + w.Lo);
      all.Hi = std::max(all.Hi, at + w.Hi);
    }
  } note{w, written_, static_cast<uint64_t>(at)};
  DecodeBlock(data, target, &w);
}

bool TScreenDecoder::Decode(std::string_view data) {
  written_ = TWrittenRange();
  new_image_ = new_palette_ = false;
  try {
    const TValue value = talvenor::Decode(data, ScreenLimits(data.size()));
    if (value.Kind() != TValueKind::Record) throw TScreenError();
    const TRecord& rec = value.AsRecord();
    bool changed = false;

    if (const TValue* res = rec.Find("res"); res && res->Kind() == TValueKind::Record) {
      ApplyRes(res->AsRecord());
      new_image_ = true;
      changed = true;
    }
    if (const TValue* pal = rec.Find("pal"); pal && !pal->IsNull()) {
      std::vector<TRGB> entries;
      if (!ParsePaletteRecord(pal->TextRef(), entries)) throw TScreenError();
      palette_ = std::move(entries);
      new_palette_ = true;
      changed = true;
    }
    if (!HasImage()) return changed;

    if (const TValue* scr = rec.Find("scr"); scr && !scr->IsNull()) {
      for (const TValue& item : scr->AsArray()) {
        if (item.Kind() != TValueKind::Record) continue;
        const TRecord& block = item.AsRecord();
        const int64_t at = block.Get("at").AsLargeInt();
        if (const TValue* img = block.Find("img")) {
          ApplyBlock(at, img->TextRef(), false);
        } else if (const TValue* z = block.Find("zip")) {
          ApplyBlock(at, z->TextRef(), true);
        } else {
          continue;
        }
        changed = true;
      }
      return changed;
    }
    for (const char* name : {"diff", "put"}) {
      const TValue* blocks = rec.Find(name);
      if (!blocks || blocks->IsNull()) continue;
      const TArray& items = blocks->AsArray();
      const TArray& offsets = rec.Get("at").AsArray();
      if (offsets.size() < items.size()) throw TScreenError();
      for (size_t i = 0; i < items.size(); ++i) {
        ApplyBlock(offsets[i].AsLargeInt(), items[i].TextRef(), false);
        changed = true;
      }
      return changed;
    }
    if (rec.Has("di") || rec.Has("pu")) throw TScreenError();
    return changed;
  } catch (const TValueError&) {
    throw TScreenError();
  } catch (const TCodecError&) {
    throw TScreenError();
  }
}

}  // namespace talvenor::screen
