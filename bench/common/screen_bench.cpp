// The screen block codec on a 1920 × 1080 desktop at 32, 16 and 8 bits per pixel: a full
// encode, delta encodes and decodes with 1, 5 and 25 % of the area changed, and zlib at
// level 1 over the same raw bytes for comparison. Counters: "bytes" is the encoded size,
// "zlib_bytes" the codec output deflated as the portal does on the wire.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/screen_codec.h"
#include "common/screen_format.h"

namespace {

using talvenor::screen::ApplyPixelMask;
using talvenor::screen::DecodeBlock;
using talvenor::screen::EncodeBlockDelta;
using talvenor::screen::EncodeBlockFull;
using talvenor::screen::PixelMask;
using talvenor::screen::rdColor16bit;
using talvenor::screen::rdColor21bit;
using talvenor::screen::rdColor8bit;

constexpr int kW = 1920, kH = 1080;

// A pixel value of the given depth from RGB.
uint32_t Pixel(int bpp, int r, int g, int b) {
  switch (bpp) {
    case 4: return 0xFF000000u | (r << 16) | (g << 8) | b;
    case 2: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return 6 + (b * 5 / 256) * 42 + (r * 6 / 256) * 7 + (g * 7 / 256);  // colour cube
  }
}

struct Canvas {
  int bpp;
  std::vector<uint8_t> px;
  explicit Canvas(int b) : bpp(b), px(size_t{kW} * kH * b) {}
  void Put(int x, int y, uint32_t v) {
    // Rows bottom first, as the transmitted image is laid out.
    std::memcpy(&px[(size_t(kH - 1 - y) * kW + x) * bpp], &v, bpp);
  }
  void Fill(int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Put(x, y, v);
  }
  // Lines of dark glyph-like strokes on a light background.
  void Text(int x0, int y0, int x1, int y1, uint32_t seed) {
    std::mt19937 rng(seed);
    const uint32_t ink = Pixel(bpp, 20, 20, 30), paper = Pixel(bpp, 250, 250, 250);
    Fill(x0, y0, x1, y1, paper);
    for (int line = y0 + 4; line + 12 < y1; line += 18) {
      int x = x0 + 6;
      while (x + 8 < x1 - 40) {
        const int word = 3 + rng() % 9;
        for (int c = 0; c < word && x + 8 < x1; ++c, x += 8)
          for (int dy = 0; dy < 12; ++dy)
            for (int dx = 0; dx < 7; ++dx)
              if (rng() % 3 == 0) Put(x + dx, line + dy, ink);
        x += 8;
      }
    }
  }
  void Photo(int x0, int y0, int x1, int y1, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        Put(x, y, Pixel(bpp, (x * 3 + rng() % 40) & 255, (y * 2 + rng() % 40) & 255, rng() % 256));
  }
};

// Wallpaper gradient, a taskbar, two windows with title bars and text, and a photo.
std::vector<uint8_t> Desktop(int bpp) {
  Canvas c(bpp);
  for (int y = 0; y < kH; ++y)
    c.Fill(0, y, kW, y + 1, Pixel(bpp, 30, 60 + y * 120 / kH, 120 + y / 12));
  c.Fill(0, kH - 40, kW, kH, Pixel(bpp, 200, 200, 205));
  c.Fill(100, 80, 1100, 110, Pixel(bpp, 40, 90, 200));
  c.Text(100, 110, 1100, 800, 1);
  c.Fill(900, 300, 1800, 330, Pixel(bpp, 60, 60, 70));
  c.Text(900, 330, 1800, 950, 2);
  c.Photo(1300, 420, 1700, 720, 3);
  return std::move(c.px);
}

uint32_t MaskFor(int bpp) {
  return bpp == 4 ? PixelMask(rdColor21bit, 4)
                  : PixelMask(bpp == 2 ? rdColor16bit : rdColor8bit, bpp);
}

const std::vector<uint8_t>& Frame(int bpp) {
  static std::map<int, std::vector<uint8_t>> frames;
  auto& f = frames[bpp];
  if (f.empty()) {
    f = Desktop(bpp);
    ApplyPixelMask(f, MaskFor(bpp));
  }
  return f;
}

// The desktop with `percent` of its area redrawn: a window of new text in the middle.
const std::vector<uint8_t>& Changed(int bpp, int percent) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> frames;
  auto& f = frames[{bpp, percent}];
  if (f.empty()) {
    Canvas c(bpp);
    c.px = Frame(bpp);
    const double side = std::sqrt(percent / 100.0);
    const int w = static_cast<int>(kW * side), h = static_cast<int>(kH * side);
    const int x0 = (kW - w) / 2, y0 = (kH - h) / 2;
    c.Text(x0, y0, x0 + w, y0 + h, 77 + percent);
    f = std::move(c.px);
    ApplyPixelMask(f, MaskFor(bpp));
  }
  return f;
}

size_t Deflated(const void* data, size_t size) {
  uLongf out_size = compressBound(size);
  std::vector<Bytef> out(out_size);
  compress2(out.data(), &out_size, static_cast<const Bytef*>(data), size, 1);
  return out_size;
}

void SetCounters(benchmark::State& state, size_t raw, const std::string& encoded) {
  state.counters["bytes"] = static_cast<double>(encoded.size());
  state.counters["zlib_bytes"] = static_cast<double>(Deflated(encoded.data(), encoded.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw));
}

void BM_FullEncode(benchmark::State& state) {
  const auto& f = Frame(static_cast<int>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    EncodeBlockFull(f, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, f.size(), out);
}

void BM_FullDecode(benchmark::State& state) {
  const auto& f = Frame(static_cast<int>(state.range(0)));
  std::string encoded;
  EncodeBlockFull(f, encoded);
  std::vector<uint8_t> image(f.size());
  for (auto _ : state) {
    DecodeBlock(encoded, image);
    benchmark::DoNotOptimize(image.data());
  }
  SetCounters(state, f.size(), encoded);
}

void BM_DeltaEncode(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const auto& prev = Frame(bpp);
  const auto& cur = Changed(bpp, static_cast<int>(state.range(1)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    EncodeBlockDelta(cur, prev, out);
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state, cur.size(), out);
}

void BM_DeltaDecode(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const auto& prev = Frame(bpp);
  const auto& cur = Changed(bpp, static_cast<int>(state.range(1)));
  std::string encoded;
  EncodeBlockDelta(cur, prev, encoded);
  std::vector<uint8_t> image = prev;  // applying the same delta again is idempotent
  for (auto _ : state) {
    DecodeBlock(encoded, image);
    benchmark::DoNotOptimize(image.data());
  }
  SetCounters(state, cur.size(), encoded);
}

// zlib level 1 over the raw frame, the plain alternative to the block codec.
void BM_Zlib1(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const auto& f = state.range(1) == 0 ? Frame(bpp) : Changed(bpp, static_cast<int>(state.range(1)));
  uLongf bound = compressBound(f.size());
  std::vector<Bytef> out(bound);
  uLongf size = 0;
  for (auto _ : state) {
    size = bound;
    compress2(out.data(), &size, f.data(), f.size(), 1);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}

BENCHMARK(BM_FullEncode)
    ->ArgName("bytes_per_pixel")
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullDecode)
    ->ArgName("bytes_per_pixel")
    ->Arg(4)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaEncode)
    ->ArgNames({"bytes_per_pixel", "percent"})
    ->ArgsProduct({{4, 2, 1}, {1, 5, 25}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaDecode)
    ->ArgNames({"bytes_per_pixel", "percent"})
    ->ArgsProduct({{4, 2, 1}, {1, 5, 25}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib1)
    ->ArgNames({"bytes_per_pixel", "percent"})
    ->ArgsProduct({{4, 2, 1}, {0, 5}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
