#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/codec.h"
#include "common/screen_codec.h"
#include "common/screen_data.h"
#include "common/screen_encoder.h"
#include "common/screen_format.h"

namespace talvenor::screen {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Str(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words)
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
  return b;
}

Bytes Repeat(uint32_t word, size_t count) {
  Bytes b(count * 4);
  for (size_t i = 0; i < count; ++i) std::memcpy(&b[i * 4], &word, 4);
  return b;
}

Bytes Decoded(const std::string& encoded, Bytes start) {
  DecodeBlock(encoded, start);
  return start;
}

// Synthetic frames of `w` × `h` pixels at `bpp` bytes per pixel, shaped like what a desktop
// shows: a flat colour, a smooth gradient, dark text on a light window, and noise.
enum class Kind { Solid, Gradient, Text, Noise };

Bytes MakeFrame(Kind kind, int w, int h, int bpp, uint32_t seed) {
  const int64_t row = RowBytes(w, bpp);
  Bytes f(static_cast<size_t>(row * h));
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y) {
    for (int64_t x = 0; x < row; ++x) {
      uint8_t v = 0;
      switch (kind) {
        case Kind::Solid: v = 0xC8; break;
        case Kind::Gradient:
          v = static_cast<uint8_t>((x * 255 / row + y) ^ (x % std::max(bpp, 1)));
          break;
        case Kind::Text: v = (y % 12 < 9 && (x * 7 + y * 3 + seed) % 23 < 3) ? 0x10 : 0xF0; break;
        case Kind::Noise: v = static_cast<uint8_t>(rng()); break;
      }
      f[static_cast<size_t>(y * row + x)] = v;
    }
  }
  return f;
}

// Changes `percent` of the frame's rows in a few bands, as windows moving would.
void Disturb(Bytes& f, int64_t row, int percent, uint32_t seed) {
  std::mt19937 rng(seed);
  const int64_t rows = static_cast<int64_t>(f.size()) / row;
  const int64_t changed = std::max<int64_t>(1, rows * percent / 100);
  const int64_t start = rng() % std::max<int64_t>(1, rows - changed);
  for (int64_t y = start; y < start + changed; ++y)
    for (int64_t x = row / 4; x < row * 3 / 4; ++x)
      f[y * row + x] ^= static_cast<uint8_t>(rng() | 1);
}

// --- The block codec --------------------------------------------------------------------

struct RoundTripCase {
  int bpp;
  Kind kind;
};

class BlockRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(BlockRoundTrip, FullAndDeltaRestoreTheFrame) {
  const auto [bpp, kind] = GetParam();
  // An odd width leaves a trailing part shorter than a word at every depth but 4 bytes.
  const int w = 103, h = 37;
  const Bytes first = MakeFrame(kind, w, h, bpp, 1);
  Bytes second = first;
  Disturb(second, RowBytes(w, bpp), 10, 2);
  second.back() ^= 0x5A;

  std::string full;
  EncodeBlockFull(first, full);
  EXPECT_EQ(Decoded(full, Bytes(first.size(), 0xEE)), first);

  std::string delta;
  EncodeBlockDelta(second, first, delta);
  EXPECT_EQ(Decoded(delta, first), second);

  std::string none;
  EncodeBlockDelta(second, second, none);
  EXPECT_TRUE(none.empty());
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (int bpp : {0, 1, 2, 4})
    for (Kind k : {Kind::Solid, Kind::Gradient, Kind::Text, Kind::Noise}) cases.push_back({bpp, k});
  return cases;
}

std::string RoundTripName(const ::testing::TestParamInfo<RoundTripCase>& info) {
  static const char* kinds[] = {"Solid", "Gradient", "Text", "Noise"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) + "At" +
         std::to_string(info.param.bpp == 0 ? 4 : info.param.bpp * 8) + "Bits";
}

INSTANTIATE_TEST_SUITE_P(DepthsAndFrames, BlockRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         RoundTripName);

TEST(BlockCodec, SkipsTakeTheShortestCode) {
  struct Case {
    size_t unchanged;
    std::string head;
  } cases[] = {
      {1, Str({1})},
      {241, Str({241})},
      {242, Str({242, 242, 0})},
      {243, Str({242, 243, 0})},
      {65535, Str({242, 0xFF, 0xFF})},
      {65536, Str({243, 0, 0, 1, 0})},
  };
  for (const auto& c : cases) {
    const Bytes before = Repeat(0x11223344, c.unchanged + 1);
    Bytes after = before;
    after[c.unchanged * 4] = 0x99;
    std::string out;
    EncodeBlockDelta(after, before, out);
    EXPECT_EQ(out.substr(0, c.head.size()), c.head) << c.unchanged;
    // The changed word follows as a one-word literal; unchanged words after it cost nothing.
    EXPECT_EQ(out.size(), c.head.size() + 6) << c.unchanged;
    EXPECT_EQ(Decoded(out, before), after) << c.unchanged;
  }
}

TEST(BlockCodec, FillsTakeTheShortestCountAndValue) {
  struct Case {
    uint32_t word;
    size_t count;
    std::string expected;
  } cases[] = {
      {0x7F7F7F7F, 2, Str({244, 2, 0x7F})},
      {0x12341234, 255, Str({245, 255, 0x34, 0x12})},
      {0x12345678, 3, Str({246, 3, 0x78, 0x56, 0x34, 0x12})},
      {0x00000000, 256, Str({247, 0, 1, 0})},
      {0xABCDABCD, 65535, Str({248, 0xFF, 0xFF, 0xCD, 0xAB})},
      {0x01020304, 300, Str({249, 0x2C, 1, 4, 3, 2, 1})},
      {0xFFFFFFFF, 65536, Str({250, 0, 0, 1, 0, 0xFF})},
      {0x00FF00FF, 70000, Str({251, 0x70, 0x11, 1, 0, 0xFF, 0})},
      {0x80F8F8F8, 65537, Str({252, 1, 0, 1, 0, 0xF8, 0xF8, 0xF8, 0x80})},
  };
  for (const auto& c : cases) {
    const Bytes block = Repeat(c.word, c.count);
    std::string out;
    EncodeBlockFull(block, out);
    EXPECT_EQ(out, c.expected) << std::hex << c.word << " × " << std::dec << c.count;
    EXPECT_EQ(Decoded(out, Bytes(block.size())), block);
  }
}

TEST(BlockCodec, LiteralsRunUntilTwoEqualWordsBegin) {
  // 1, 2, 3 differ; 3 3 starts a fill, so the literal holds two words.
  std::string out;
  EncodeBlockFull(Words({1, 2, 3, 3, 3, 4}), out);
  std::string expected =
      Str({253, 2, 1, 0, 0, 0, 2, 0, 0, 0, 246, 3, 3, 0, 0, 0, 253, 1, 4, 0, 0, 0});
  EXPECT_EQ(out, expected);

  for (size_t count : {size_t{255}, size_t{256}, size_t{65536}}) {
    Bytes block(count * 4);
    for (size_t i = 0; i < count; ++i) {
      const auto w = static_cast<uint32_t>(i * 2654435761u);
      std::memcpy(&block[i * 4], &w, 4);
    }
    std::string lit;
    EncodeBlockFull(block, lit);
    const int code = count < 256 ? 253 : count < 65536 ? 254 : 255;
    EXPECT_EQ(static_cast<uint8_t>(lit[0]), code) << count;
    EXPECT_EQ(lit.size(), 1 + (code == 253 ? 1 : code == 254 ? 2 : 4) + count * 4) << count;
    EXPECT_EQ(Decoded(lit, Bytes(block.size())), block);
  }
}

TEST(BlockCodec, TrailingBytesTravelRaw) {
  for (size_t tail = 1; tail <= 3; ++tail) {
    Bytes block = Repeat(0x01010101, 2);
    for (size_t i = 0; i < tail; ++i) block.push_back(static_cast<uint8_t>(0xA0 + i));
    std::string out;
    EncodeBlockFull(block, out);
    std::string expected = Str({244, 2, 1, 0, static_cast<int>(tail)});
    for (size_t i = 0; i < tail; ++i) expected.push_back(static_cast<char>(0xA0 + i));
    EXPECT_EQ(out, expected);

    // In a delta the words before a changed tail are skipped.
    Bytes changed = block;
    changed.back() ^= 0xFF;
    std::string delta;
    EncodeBlockDelta(changed, block, delta);
    EXPECT_EQ(delta.substr(0, 3), Str({2, 0, static_cast<int>(tail)}));
    EXPECT_EQ(Decoded(delta, block), changed);
  }
}

TEST(BlockCodec, HostileInputFailsWithTheDecodeError) {
  struct Case {
    const char* what;
    std::string encoded;
    size_t room;
  } cases[] = {
      {"skip past the end", Str({3}), 8},
      {"long skip past the end", Str({243, 0xFF, 0xFF, 0xFF, 0xFF}), 64},
      {"skip count cut short", Str({242, 1}), 64},
      {"fill past the end", Str({244, 3, 0}), 8},
      {"fill with a 4-byte count beyond any buffer", Str({250, 0xFF, 0xFF, 0xFF, 0xFF, 0}), 64},
      {"fill value cut short", Str({246, 1, 1, 2}), 64},
      {"literal longer than the input", Str({253, 2, 1, 2, 3, 4}), 64},
      {"literal past the end", Str({253, 2, 1, 2, 3, 4, 5, 6, 7, 8}), 4},
      {"literal count cut short", Str({255, 1, 0}), 64},
      {"raw bytes longer than the input", Str({0, 3, 1}), 64},
      {"raw bytes past the end", Str({0, 3, 1, 2, 3}), 2},
      {"raw count missing", Str({0}), 64},
      {"write into an empty target", Str({244, 1, 0}), 0},
  };
  for (const auto& c : cases) {
    Bytes target(c.room, 0x55);
    try {
      DecodeBlock(c.encoded, target);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const TScreenError& e) {
      EXPECT_STREQ(e.what(), "Error decompressing image") << c.what;
    }
  }
  // Exactly filling the target is fine.
  Bytes target(8);
  EXPECT_NO_THROW(DecodeBlock(Str({244, 2, 7}), target));
  EXPECT_NO_THROW(DecodeBlock(Str({2}), target));
}

// --- Format rules -----------------------------------------------------------------------

TEST(ScreenFormat, BytesPerPixelFollowScreenDepthAndColourLimit) {
  struct Case {
    int bits;
    TrdColorLimit limit;
    int bytes;
  } cases[] = {
      {32, rdColor32bit, 4}, {32, rdColor21bit, 4}, {32, rdColor16bit, 2}, {32, rdColor8bit, 1},
      {32, rdColor4bit, 0},  {24, rdColor21bit, 2}, {24, rdColor32bit, 2}, {16, rdColor32bit, 2},
      {15, rdColor12bit, 2}, {8, rdColor32bit, 1},  {8, rdColor4bit, 0},   {4, rdColor32bit, 0},
      {1, rdColor16bit, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BytesPerPixel(c.bits, c.limit), c.bytes) << c.bits << " bits, limit " << +c.limit;
}

TEST(ScreenFormat, MasksByLimitAndDepth) {
  EXPECT_EQ(PixelMask(rdColor8bit, 2), 0xCF38CF38u);
  EXPECT_EQ(PixelMask(rdColor6bit, 4), 0x00C0C0C0u);
  EXPECT_EQ(PixelMask(rdColor15bit, 2), 0xFFF0FFF0u);
  EXPECT_EQ(PixelMask(rdColor21bit, 4), 0x00FEFEFEu);
  EXPECT_EQ(PixelMask(rdColor21bit, 2), 0xFFFFFFFFu);
  EXPECT_EQ(PixelMask(rdColor32bit, 4), 0xFFFFFFFFu);
  EXPECT_EQ(PixelMask(rdColor8bit, 1), 0xFFFFFFFFu);

  Bytes data = Words({0xFFFFFFFF, 0x12345678});
  data.push_back(0xFF);
  ApplyPixelMask(data, 0x00F0F0F0u);
  Bytes expected = Words({0x00F0F0F0, 0x00305070});
  expected.push_back(0xFF);
  EXPECT_EQ(data, expected);
}

TEST(ScreenFormat, BlocksAreBandsFromTheTopWithTheRestInTheLast) {
  // Four blocks over 10 rows: 2 rows each, the bottom block takes 4 and lies at 0.
  const auto blocks = BlockLayout(10, 100, 4, 0);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], (TBlock{800, 200, 2}));
  EXPECT_EQ(blocks[1], (TBlock{600, 200, 2}));
  EXPECT_EQ(blocks[2], (TBlock{400, 200, 2}));
  EXPECT_EQ(blocks[3], (TBlock{0, 400, 4}));

  EXPECT_EQ(BlockHeight(768, 2732, 1, 0), 768);
  EXPECT_EQ(BlockHeight(768, 2732, 1, 64 * 1024), 23);  // 65536 / 2732
  EXPECT_EQ(BlockHeight(768, 2732, 1, 1024), 2);        // at least two rows
  EXPECT_EQ(BlockHeight(3, 10, 12, 0), 2);
  EXPECT_EQ(BlockHeight(1, 10, 12, 0), 1);  // never more than the height
  EXPECT_EQ(BlockLayout(3, 10, 12, 0), (std::vector<TBlock>{{0, 30, 3}}));
  // With a byte limit the bands are as many as fit; the last takes the rest.
  const auto limited = BlockLayout(768, 2732, 1, 64 * 1024);
  ASSERT_EQ(limited.size(), 33u);
  EXPECT_EQ(limited.front(), (TBlock{2732 * (768 - 23), 2732 * 23, 23}));
  EXPECT_EQ(limited.back(), (TBlock{0, 2732 * 32, 32}));
}

TEST(ScreenFormat, PalettesAsSent) {
  const auto& p = Palette8();
  EXPECT_EQ(p[0], (TRGB{0, 0, 128}));
  EXPECT_EQ(p[5], (TRGB{128, 0, 128}));
  EXPECT_EQ(p[6], (TRGB{0, 0, 0}));
  EXPECT_EQ(p[7], (TRGB{0, 43, 0}));   // green is the innermost loop
  EXPECT_EQ(p[13], (TRGB{51, 0, 0}));  // then red
  EXPECT_EQ(p[48], (TRGB{0, 0, 64}));  // blue outermost
  EXPECT_EQ(p[215], (TRGB{255, 255, 255}));
  EXPECT_EQ(p[216], (TRGB{6, 6, 6}));
  EXPECT_EQ(p[255], (TRGB{249, 249, 249}));

  const std::string rec8 = PaletteRecord(1);
  ASSERT_EQ(rec8.size(), 1028u);
  EXPECT_EQ(rec8.substr(0, 4), Str({0, 3, 0, 1}));
  std::vector<TRGB> back;
  ASSERT_TRUE(ParsePaletteRecord(rec8, back));
  EXPECT_TRUE(std::equal(back.begin(), back.end(), p.begin(), p.end()));

  const std::string rec4 = PaletteRecord(0);
  ASSERT_EQ(rec4.size(), 1028u);
  ASSERT_TRUE(ParsePaletteRecord(rec4, back));
  ASSERT_EQ(back.size(), 16u);
  EXPECT_EQ(back[7], (TRGB{192, 192, 192}));
  EXPECT_EQ(back[8], (TRGB{128, 128, 128}));
  EXPECT_TRUE(PaletteRecord(2).empty());

  EXPECT_FALSE(ParsePaletteRecord(Str({0, 3, 0, 1, 1, 2, 3, 0}), back));  // 256 claimed
  EXPECT_FALSE(ParsePaletteRecord(Str({0, 3, 1, 2}), back));              // 513 entries
}

// --- Screen data and the decoder --------------------------------------------------------

std::string Deflate(const std::string& s) {
  uLongf size = compressBound(s.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(s.data()),
            s.size(), 1);
  out.resize(size);
  return out;
}

TRecord Res(int w, int h, int bits, int bytes) {
  return TRecord{{"Width", w}, {"Height", h}, {"Bits", bits}, {"Bytes", bytes}};
}

void ExpectDecodeError(TScreenDecoder& d, const std::string& data, const char* what) {
  try {
    d.Decode(data);
    ADD_FAILURE() << what << ": no error";
  } catch (const TScreenError& e) {
    EXPECT_STREQ(e.what(), "Error decompressing image") << what;
  }
}

TEST(ScreenData, InitialScreenOf1366x768At16Bits) {
  TScreenEncoder enc;
  enc.Setup({.Width = 1366, .Height = 768, .Bits = 16, .ColorLimit = rdColor16bit});
  EXPECT_EQ(enc.Res(), (TScreenRes{1366, 768, 16, 2}));
  EXPECT_EQ(enc.RowBytes(), 2732);
  ASSERT_EQ(enc.Blocks().size(), 1u);
  EXPECT_EQ(enc.Blocks()[0].Rows, 768);

  const Bytes image = MakeFrame(Kind::Text, 1366, 768, 2, 7);
  const TScreenData init = enc.Initial(image);
  ASSERT_EQ(init.Scr.size(), 1u);
  EXPECT_EQ(init.Scr[0].At, 0);
  EXPECT_TRUE(init.Pal.empty());

  TScreenDecoder dec;
  EXPECT_TRUE(dec.Decode(EncodeScreenData(init)));
  EXPECT_EQ(dec.Res(), enc.Res());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), dec.Pixels().begin(), dec.Pixels().end()));
}

struct EncoderCase {
  int bits;
  TrdColorLimit limit;
};

class EncoderRoundTrip : public ::testing::TestWithParam<EncoderCase> {};

// Frames of the encoder applied by the decoder keep it equal to the masked screen.
TEST_P(EncoderRoundTrip, ViewerFollowsTheHost) {
  const auto [bits, limit] = GetParam();
  TScreenEncoder enc;
  enc.Setup({.Width = 64, .Height = 40, .Bits = bits, .ColorLimit = limit, .Blocks = 3});
  const int bpp = enc.Res().Bytes;
  Bytes screen = MakeFrame(Kind::Gradient, 64, 40, bpp, 3);
  TScreenDecoder dec;
  for (int frame = 0; frame < 8; ++frame) {
    if (frame % 3 == 2) Disturb(screen, enc.RowBytes(), 30, frame);
    const TScreenData data = enc.Frame(screen);
    if (!data.empty()) dec.Decode(EncodeScreenData(data));
  }
  ASSERT_TRUE(dec.HasImage());
  Bytes masked = screen;
  ApplyPixelMask(masked, enc.Mask());
  EXPECT_TRUE(std::equal(masked.begin(), masked.end(), dec.Pixels().begin(), dec.Pixels().end()));
  if (bpp <= 1) {
    EXPECT_EQ(dec.Palette().size(), bpp == 1 ? 256u : 16u);
  }
}

std::string EncoderName(const ::testing::TestParamInfo<EncoderCase>& info) {
  return "Screen" + std::to_string(info.param.bits) + "BitsLimit" +
         std::to_string(+info.param.limit);
}

INSTANTIATE_TEST_SUITE_P(Depths, EncoderRoundTrip,
                         ::testing::Values(EncoderCase{32, rdColor4bit},
                                           EncoderCase{32, rdColor8bit},
                                           EncoderCase{32, rdColor16bit},
                                           EncoderCase{32, rdColor21bit},
                                           EncoderCase{24, rdColor32bit}),
                         EncoderName);

TEST(ScreenData, ChangedBandsGoOneFramePerBandInTurn) {
  TScreenEncoder enc;
  enc.Setup({.Width = 16, .Height = 16, .Bits = 32, .ColorLimit = rdColor32bit, .Blocks = 4});
  ASSERT_EQ(enc.Blocks().size(), 4u);
  Bytes screen(enc.ImageBytes(), 0);
  // After the set-up the first frame carries "res" and the top band.
  TScreenData first = enc.Frame(screen);
  ASSERT_TRUE(first.Res);
  ASSERT_EQ(first.Scr.size(), 1u);
  EXPECT_EQ(first.Scr[0].At, enc.Blocks()[0].At);
  // Then every band changes: four frames, one band each, starting after the band sent last.
  for (auto& b : screen) b = 0x42;
  std::vector<int64_t> sent;
  for (int i = 0; i < 4; ++i) {
    const TScreenData f = enc.Frame(screen);
    ASSERT_EQ(f.Scr.size(), 1u);
    EXPECT_FALSE(f.Res);
    sent.push_back(f.Scr[0].At);
  }
  const std::vector<int64_t> expected = {enc.Blocks()[1].At, enc.Blocks()[2].At, enc.Blocks()[3].At,
                                         enc.Blocks()[0].At};
  EXPECT_EQ(sent, expected);
  EXPECT_TRUE(enc.Frame(screen).empty());
}

TEST(ScreenData, ResStartsAFreshImageBeforeTheBlocksOfTheSameRecord) {
  TScreenDecoder dec;
  TRecord a{{"res", Res(4, 2, 32, 4)},
            {"scr", TArray{TRecord{{"at", 0}, {"img", TValue::Bytes(Str({247, 8, 0, 0x77}))}}}}};
  EXPECT_TRUE(dec.Decode(Encode(a)));
  EXPECT_EQ(dec.Pixels()[31], 0x77);

  TRecord b{{"res", Res(4, 2, 32, 4)},
            {"scr", TArray{TRecord{{"at", 16}, {"img", TValue::Bytes(Str({244, 1, 0x11}))}}}}};
  EXPECT_TRUE(dec.Decode(Encode(b)));
  EXPECT_EQ(dec.Pixels()[0], 0);
  EXPECT_EQ(dec.Pixels()[16], 0x11);
  EXPECT_EQ(dec.Pixels()[31], 0);
}

TEST(ScreenData, AcceptsZipAndTheDiffAndPutForms) {
  TScreenDecoder dec;
  ASSERT_TRUE(dec.Decode(Encode(TRecord{{"res", Res(8, 2, 8, 1)}})));
  const std::string fill = Str({244, 2, 0x33});
  TRecord zip{{"scr", TArray{TRecord{{"at", 8}, {"zip", TValue::Bytes(Deflate(fill))}}}}};
  EXPECT_TRUE(dec.Decode(Encode(zip)));
  EXPECT_EQ(dec.Pixels()[8], 0x33);
  EXPECT_EQ(dec.Pixels()[15], 0x33);

  for (const char* name : {"diff", "put"}) {
    TRecord r{
        {name, TArray{TValue::String(Str({244, 1, 0x44})), TValue::String(Str({1, 244, 1, 0x55}))}},
        {"at", TArray{0, 4}}};
    EXPECT_TRUE(dec.Decode(Encode(r))) << name;
    EXPECT_EQ(dec.Pixels()[0], 0x44) << name;
    EXPECT_EQ(dec.Pixels()[8], 0x55) << name;
  }
  EXPECT_FALSE(dec.Decode(Encode(TRecord{{"x", 1}})));
}

TEST(ScreenData, HostileScreenDataFailsWithTheDecodeError) {
  const std::string ok_block = Str({244, 1, 0});
  auto with_res = [](TRecord r) {
    TRecord full{{"res", Res(8, 4, 32, 4)}};
    for (const auto& f : r) full.Append(f.Name, f.Value);
    return Encode(full);
  };
  auto block_at = [](TValue at, std::string img) {
    return TRecord{{"scr", TArray{TRecord{{"at", std::move(at)}, {"img", TValue::Bytes(img)}}}}};
  };
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"not value code", Str({0xC1, 0, 1})},
      {"not a record", Encode(TValue(TArray{1, 2}))},
      {"width beyond the limit", Encode(TRecord{{"res", Res(100000, 10, 32, 4)}})},
      {"zero height", Encode(TRecord{{"res", Res(10, 0, 32, 4)}})},
      {"three bytes per pixel", Encode(TRecord{{"res", Res(10, 10, 24, 3)}})},
      {"buffer beyond the limit", Encode(TRecord{{"res", Res(16384, 16384, 32, 4)}})},
      {"at beyond the buffer", with_res(block_at(129, ok_block))},
      {"negative at", with_res(block_at(-4, ok_block))},
      {"at that is text", with_res(block_at("zero", ok_block))},
      {"block past the end", with_res(block_at(124, Str({244, 2, 0})))},
      {"truncated block", with_res(block_at(0, Str({253, 2, 1, 2})))},
      {"zip that is not zlib",
       with_res(TRecord{{"scr", TArray{TRecord{{"at", 0}, {"zip", TValue::Bytes("xx")}}}}})},
      {"zip cut short",
       with_res(TRecord{
           {"scr",
            TArray{TRecord{{"at", 0}, {"zip", TValue::Bytes(Deflate(ok_block).substr(0, 4))}}}}})},
      {"zip inflating beyond the block",
       with_res(TRecord{
           {"scr", TArray{TRecord{{"at", 0},
                                  {"zip", TValue::Bytes(Deflate(std::string(4096, '\1')))}}}}})},
      {"diff with fewer offsets",
       with_res(TRecord{{"diff", TArray{TValue::String(ok_block), TValue::String(ok_block)}},
                        {"at", TArray{0}}})},
      {"mirror-driver form", with_res(TRecord{{"di", TArray{}}, {"at", TArray{}}})},
      {"bad palette", Encode(TRecord{{"pal", TValue::Bytes(Str({0, 3, 0, 1}))}})},
  };
  for (const auto& c : cases) {
    TScreenDecoder dec;
    ExpectDecodeError(dec, c.data, c.what);
  }
}

TEST(ScreenData, NothingHappensWithoutAnImage) {
  TScreenDecoder dec;
  TRecord blocks{
      {"scr",
       TArray{TRecord{{"at", 0}, {"img", TValue::Bytes(Str({250, 0xFF, 0xFF, 0xFF, 0xFF, 0}))}}}}};
  EXPECT_FALSE(dec.Decode(Encode(blocks)));
  EXPECT_FALSE(dec.HasImage());
  EXPECT_TRUE(dec.Decode(Encode(TRecord{{"pal", TValue::Bytes(PaletteRecord(1))}})));
  EXPECT_EQ(dec.Palette().size(), 256u);
}

}  // namespace
}  // namespace talvenor::screen
