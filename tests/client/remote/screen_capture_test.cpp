// Grabbing a desktop into frames and playing them back: what a viewer holds after the
// frames equals the host's screen after the colour limit; blocks, geometry and depth rules;
// the cursor records; and what the viewer is told to redraw.

#include <gtest/gtest.h>

#include "client/remote/control/screen_playback.h"
#include "client/remote/desktop/pixel_convert.h"
#include "client/remote/host/screen_capture.h"
#include "common/screen_format.h"
#include "tests/client/remote/desktop_fakes.h"

namespace talvenor::remote {
namespace {

using test::TFakeDesktop;

TCaptureSetup MakeSetup(TrdColorLimit color, int blocks = 1, int64_t limit = 0) {
  TCaptureSetup s;
  s.ColorLimit = color;
  s.Blocks = blocks;
  s.ByteLimit = limit;
  return s;
}

// The colour the viewer shows for a host pixel under a transmitted format and mask.
uint32_t Expected(uint32_t rgb, int bytes, uint32_t mask) {
  const uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  switch (bytes) {
    case 4: return rgb & mask & 0x00FFFFFF;
    case 2: {
      uint16_t v = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      v &= static_cast<uint16_t>(mask);
      const uint8_t r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
      return (uint32_t((r5 << 3) | (r5 >> 2)) << 16) | (uint32_t((g6 << 2) | (g6 >> 4)) << 8) |
             uint32_t((b5 << 3) | (b5 >> 2));
    }
    case 1: {
      const screen::TRGB c = screen::Palette8()[NearestIndex8(r, g, b)];
      return (uint32_t(c.R) << 16) | (uint32_t(c.G) << 8) | c.B;
    }
    default: return 0;
  }
}

// The viewer's pixel at (x, y), top-down, as 0x00RRGGBB.
uint32_t Shown(const TScreenPlayback& p, int x, int y) {
  const auto& d = p.Decoder();
  const int bytes = d.Res().Bytes;
  const uint8_t* row = d.Pixels().data() + int64_t{d.Res().Height - 1 - y} * d.RowBytes();
  switch (bytes) {
    case 4: return (uint32_t(row[x * 4 + 2]) << 16) | (uint32_t(row[x * 4 + 1]) << 8) | row[x * 4];
    case 2: {
      const uint16_t v = static_cast<uint16_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      const uint8_t r5 = (v >> 11) & 0x1F, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
      return (uint32_t((r5 << 3) | (r5 >> 2)) << 16) | (uint32_t((g6 << 2) | (g6 >> 4)) << 8) |
             uint32_t((b5 << 3) | (b5 >> 2));
    }
    case 1: {
      const screen::TRGB c = d.Palette()[row[x]];
      return (uint32_t(c.R) << 16) | (uint32_t(c.G) << 8) | c.B;
    }
    default: return 0;
  }
}

void Paint(TFakeDesktop& d, int w, int h, uint32_t seed) {
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 11)
      d.Fill(x, y, std::min(x + 11, w), std::min(y + 7, h),
             (seed * 2654435761u + uint32_t(x) * 40503u + uint32_t(y) * 9973u) & 0xFFFFFF);
}

TEST(ScreenCapture, TheViewerHoldsTheHostsScreenAfterTheColourLimit) {
  struct Case {
    const char* name;
    TrdColorLimit limit;
    int bits;
  };
  const Case cases[] = {
      {"32-bit screen, 21-bit limit", screen::rdColor21bit, 32},
      {"32-bit screen, 32-bit limit", screen::rdColor32bit, 32},
      {"32-bit screen, 16-bit limit", screen::rdColor16bit, 32},
      {"24-bit screen travels as 16-bit", screen::rdColor21bit, 24},
      {"32-bit screen, 8-bit palette", screen::rdColor8bit, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeDesktop desk(64, 40, c.bits);
    Paint(desk, 64, 40, 1);
    TScreenCapture cap(desk, MakeSetup(c.limit));
    TScreenPlayback viewer;
    viewer.Apply(cap.Capture(), {});
    // A later change arrives as a delta against what the viewer holds.
    desk.Fill(10, 5, 30, 9, 0x123456);
    const std::string delta = cap.Capture();
    ASSERT_FALSE(delta.empty());
    viewer.Apply(delta, {});
    const int bytes = viewer.Decoder().Res().Bytes;
    EXPECT_EQ(bytes, screen::BytesPerPixel(c.bits, c.limit));
    const uint32_t mask = screen::PixelMask(c.limit, bytes);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(Shown(viewer, x, y), Expected(desk.Pixel(x, y), bytes, mask)) << x << "," << y;
    // A newly admitted viewer gets the same image whole.
    TScreenPlayback late;
    late.Apply(cap.InitialScreen(), {});
    EXPECT_EQ(
        std::vector<uint8_t>(late.Decoder().Pixels().begin(), late.Decoder().Pixels().end()),
        std::vector<uint8_t>(viewer.Decoder().Pixels().begin(), viewer.Decoder().Pixels().end()));
  }
}

TEST(ScreenCapture, AStillScreenCostsOneQuestionAndSendsNothing) {
  TFakeDesktop desk(32, 16);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor21bit));
  EXPECT_FALSE(cap.Capture().empty());
  const int grabs = desk.Grabs;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(cap.Capture().empty());
  EXPECT_EQ(desk.Grabs, grabs + 5);
  EXPECT_EQ(desk.FullGrabs, 1);
}

TEST(ScreenCapture, ChangedBandsGoOverConsecutiveFramesContinuingAfterTheLastSent) {
  TFakeDesktop desk(16, 40);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor32bit, 4));
  // Set-up: "res", then the first band; the other bands follow one per frame.
  std::vector<std::string> frames;
  for (std::string f = cap.Capture(); !f.empty(); f = cap.Capture()) frames.push_back(f);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_TRUE(test::DecodeRecord(frames[0]).Has("res"));
  EXPECT_FALSE(test::DecodeRecord(frames[1]).Has("res"));

  auto next_at = [&] {
    const std::string f = cap.Capture();
    if (f.empty()) return int64_t{-1};
    const TRecord rec = test::DecodeRecord(f);
    const TArray& scr = rec.Get("scr").AsArray();
    EXPECT_EQ(scr.size(), 1u);
    return scr[0].AsRecord().Get("at").AsLargeInt();
  };
  // Bands are numbered from the top; the top one lies at the end of the buffer.
  const int64_t band = 10 * 16 * 4;  // rows per band × row bytes
  desk.Fill(0, 0, 16, 40, 0xFF8800);
  EXPECT_EQ(next_at(), 3 * band);  // band 0
  EXPECT_EQ(next_at(), 2 * band);  // band 1
  // Everything changes again: the next frame continues with band 2, not band 0.
  desk.Fill(0, 0, 16, 40, 0x0088FF);
  std::vector<int64_t> ats;
  for (int64_t at = next_at(); at >= 0; at = next_at()) ats.push_back(at);
  EXPECT_EQ(ats, (std::vector<int64_t>{band, 0, 3 * band, 2 * band}));
}

TEST(ScreenCapture, AResolutionChangeBringsResAndFullBlocks) {
  TFakeDesktop desk(40, 30);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor21bit, 2));
  while (!cap.Capture().empty()) {
  }
  desk.Resize(24, 20);
  const TRecord first = test::DecodeRecord(cap.Capture());
  ASSERT_TRUE(first.Has("res"));
  EXPECT_EQ(first.Get("res").AsRecord().Get("Width").AsInteger(), 24);
  EXPECT_EQ(first.Get("res").AsRecord().Get("Height").AsInteger(), 20);
  // Every block goes whole, though nothing but the size changed (the screen is black).
  const TRecord second = test::DecodeRecord(cap.Capture());
  ASSERT_EQ(first.Get("scr").AsArray().size() + second.Get("scr").AsArray().size(), 2u);
}

TEST(ScreenCapture, CaptureAllLeavesNothingPendingWhateverTheLimits) {
  TFakeDesktop desk(16, 40);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor32bit, 4));
  TScreenPlayback viewer;
  viewer.Apply(cap.CaptureAll(), {});
  Paint(desk, 16, 40, 7);
  viewer.Apply(cap.CaptureAll(), {});
  EXPECT_TRUE(cap.Capture().empty());
  TScreenPlayback late;
  late.Apply(cap.InitialScreen(), {});
  EXPECT_EQ(
      std::vector<uint8_t>(late.Decoder().Pixels().begin(), late.Decoder().Pixels().end()),
      std::vector<uint8_t>(viewer.Decoder().Pixels().begin(), viewer.Decoder().Pixels().end()));
}

TEST(ScreenPlayback, ReportsWhereTheFrameWrote) {
  TFakeDesktop desk(100, 50);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor32bit));
  TScreenPlayback viewer;
  auto c = viewer.Apply(cap.Capture(), {});
  EXPECT_TRUE(c.NewImage);
  EXPECT_EQ(c.Dirty.Right - c.Dirty.Left, 100);
  EXPECT_EQ(c.Dirty.Bottom - c.Dirty.Top, 50);

  desk.Fill(20, 30, 25, 31, 0xFFFFFF);  // one row
  c = viewer.Apply(cap.Capture(), {});
  EXPECT_FALSE(c.NewImage);
  EXPECT_EQ(c.Dirty.Top, 30);
  EXPECT_EQ(c.Dirty.Bottom, 31);
  EXPECT_EQ(c.Dirty.Left, 20);
  EXPECT_EQ(c.Dirty.Right, 25);

  desk.Fill(60, 10, 61, 20, 0xFFFFFF);  // ten rows: a full-width band
  c = viewer.Apply(cap.Capture(), {});
  EXPECT_EQ(c.Dirty.Top, 10);
  EXPECT_EQ(c.Dirty.Bottom, 20);
  EXPECT_LE(c.Dirty.Left, 60);
  EXPECT_GE(c.Dirty.Right, 61);
}

TEST(CursorRecords, DeltasCarryWhatChangedAndTheFullRecordEverything) {
  TFakeDesktop desk(100, 100);
  desk.PointerState = {40, 30, true, 1};
  desk.CursorShape.Serial = 1;
  desk.CursorShape.Standard = 4;  // I-beam
  TCaptureSetup s = MakeSetup(screen::rdColor21bit);
  s.Area.FullScreen = false;
  s.Area.Rect = {10, 10, 80, 80};
  TScreenCapture cap(desk, s);
  cap.Capture();
  TScreenPlayback viewer;
  viewer.Apply(cap.InitialScreen(), cap.CaptureCursor());
  EXPECT_EQ(viewer.Cursor().X, 30);  // relative to the captured area
  EXPECT_EQ(viewer.Cursor().Y, 20);
  EXPECT_TRUE(viewer.Cursor().IsStandard);
  EXPECT_EQ(viewer.Cursor().Shape, 4);
  EXPECT_TRUE(cap.CaptureCursor().empty());

  // The viewer's own move is marked as its own.
  cap.Cursor().NoteRemoteMove("admin", 50, 60);
  desk.PointerState.X = 50;
  desk.PointerState.Y = 60;
  const TRecord moved = test::DecodeRecord(cap.CaptureCursor());
  EXPECT_EQ(moved.Get("U").AsText(), "admin");
  EXPECT_FALSE(moved.Has("C"));
  EXPECT_FALSE(moved.Has("V"));

  // A custom shape travels as bitmaps and arrives drawable.
  desk.PointerState.CursorSerial = 2;
  desk.CursorShape = {2, -1, 1, 2, 3, 4, std::vector<uint32_t>(12, 0xFF00FF00u)};
  desk.CursorShape.Argb[0] = 0;  // a clear pixel
  viewer.Apply({}, cap.CaptureCursor());
  ASSERT_FALSE(viewer.Cursor().IsStandard);
  EXPECT_EQ(viewer.Cursor().Image.Width, 3);
  EXPECT_EQ(viewer.Cursor().Image.Height, 4);
  EXPECT_EQ(viewer.Cursor().HotX, 1);
  EXPECT_EQ(viewer.Cursor().HotY, 2);
  EXPECT_EQ(viewer.Cursor().Image.At(0, 0) >> 24, 0u);
  EXPECT_EQ(viewer.Cursor().Image.At(1, 0), 0xFF00FF00u);

  const TRecord full = test::DecodeRecord(cap.FullCursor());
  for (const char* f : {"V", "X", "Y", "U", "HX", "HY", "I", "M"}) EXPECT_TRUE(full.Has(f)) << f;
  EXPECT_TRUE(cap.CaptureCursor().empty());  // the full record changed nothing for the others
}

TEST(CursorRecords, AViewerIgnoresCursorsItCannotTrust) {
  TFakeDesktop desk(10, 10);
  TScreenCapture cap(desk, MakeSetup(screen::rdColor21bit));
  TScreenPlayback viewer;
  viewer.Apply(cap.Capture(), {});
  const TRemoteCursor before = viewer.Cursor();
  const std::string bad_records[] = {
      "not value code",
      Encode(TValue(TRecord{{"C", 99}})),
      Encode(TValue(TRecord{{"C", -1}})),
      Encode(TValue(TRecord{{"HX", 0}, {"HY", 0}, {"M", TValue::Bytes("BMnot a bitmap")}})),
      Encode(TValue(TRecord{{"X", "left"}})),
  };
  for (const std::string& r : bad_records) {
    SCOPED_TRACE(r.substr(0, 20));
    EXPECT_FALSE(viewer.Apply({}, r).Cursor);
    EXPECT_EQ(viewer.Cursor().IsStandard, before.IsStandard);
    EXPECT_EQ(viewer.Cursor().Shape, before.Shape);
    EXPECT_EQ(viewer.Cursor().X, before.X);
  }
}

}  // namespace
}  // namespace talvenor::remote
