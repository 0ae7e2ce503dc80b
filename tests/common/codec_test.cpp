#include "common/codec.h"

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include <random>

namespace talvenor {
namespace {

TDataSet SampleUsers() {
  TDataSet ds;
  ds.AddField("UID", TValueKind::Integer, 0, true);
  ds.AddField("LOGIN", TValueKind::Text, 50, true);
  ds.AddField("BORN", TValueKind::DateTime);
  ds.AddField("ROLE_1C", TValueKind::Boolean);
  ds.AddField("PHOTO", TValueKind::Bytes);
  ds.AddField("WEIGHT", TValueKind::Float);
  ds.AddField("TICKS", TValueKind::LargeInt);
  ds.Append({1, "admin", TDateTime(), true, TValue::Bytes(std::string("\0\1", 2)), 1.5,
             int64_t{1} << 40});
  ds.Append({2, "Иванов", TValue(), false, TValue(), TValue(), TValue()});
  ds.TrackChanges = true;
  ds.Append({3, "new", NoDateRangeMark(), false, TValue(), 0.0, int64_t{7}});
  ds.SetCell(0, "LOGIN", "root");
  ds.Delete(1);
  return ds;
}

TEST(Codec, EveryKindSurvivesTheRoundTrip) {
  TRecord nested{{"inner", TArray{1, TArray{TArray{}}, TRecord{}}}};
  const std::vector<TValue> cases = {
      TValue(),
      true,
      false,
      0,
      -1,
      127,
      128,
      -33,
      INT32_MIN,
      INT32_MAX,
      int64_t{0},
      int64_t{5},
      INT64_MIN,
      INT64_MAX,
      0.0,
      -0.25,
      1e300,
      std::numeric_limits<double>::infinity(),
      TDateTime(),
      NoDateRangeMark(),
      TDateTime::FromParts(1970, 1, 1),
      TDateTime::FromParts(1969, 12, 31, 23, 59, 59, 999),
      TDateTime::FromParts(2106, 2, 7, 6, 28, 16, 1),
      TDateTime::FromParts(2500, 1, 1, 0, 0, 0, 500),
      TDateTime::FromParts(9999, 12, 31, 23, 59, 59, 999),
      TDateTime::FromParts(1, 1, 1),
      "",
      "Привет, мир! 😀 日本語",
      std::string(70'000, 'x'),
      TValue::String("sid-0123"),
      TValue::String(""),
      TValue::Bytes(""),
      TValue::Bytes(std::string(300'000, '\0')),
      TRecord{},
      nested,
      TArray{},
      TArray(20, TValue("a")),
      TFunction("Login", {{"user", "admin"}, {"pass", "secret"}, {"ver", TValue::String("1.0")}}),
      SampleUsers(),
      TDataSet{},
  };
  for (const TValue& v : cases) {
    SCOPED_TRACE(KindName(v.Kind()));
    const TValue back = Decode(Encode(v));
    EXPECT_EQ(back.Kind(), v.Kind());
    EXPECT_EQ(back, v);
  }
}

TEST(Codec, NaNStaysNaN) {
  const TValue back = Decode(Encode(TValue(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(back.AsFloat()));
}

// What we write must be plain MessagePack that any other implementation reads.
TEST(Codec, OutputIsStandardMessagePack) {
  TRecord r{{"n", 300},
            {"big", int64_t{-2}},
            {"t", TDateTime::FromParts(2001, 2, 3, 4, 5, 6, 789)},
            {"s", "текст"},
            {"b", TValue::Bytes("\x01\x02")},
            {"a", TArray{true, TValue()}}};
  const std::string wire = Encode(r);
  msgpack::object_handle oh = msgpack::unpack(wire.data(), wire.size());
  const auto m = oh.get().as<std::map<std::string, msgpack::object>>();
  EXPECT_EQ(m.at("n").as<int>(), 300);
  EXPECT_EQ(m.at("big").as<int64_t>(), -2);
  EXPECT_EQ(m.at("s").as<std::string>(), "текст");
  EXPECT_EQ(m.at("b").type, msgpack::type::BIN);
  EXPECT_EQ(m.at("a").via.array.size, 2u);
  const auto tp = m.at("t").as<std::chrono::system_clock::time_point>();
  // 2001-02-03 04:05:06.789 read as UTC.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count(),
            981173106789);

  // And the other way: a foreign writer's short forms decode to the expected kinds.
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  pk.pack_map(3);
  pk.pack(std::string("i"));
  pk.pack(uint32_t{4000000000u});
  pk.pack(std::string("f"));
  pk.pack(1.5f);
  pk.pack(std::string("k"));
  pk.pack(std::vector<int>{1, 2});
  const TValue v = Decode(std::string_view(buf.data(), buf.size()));
  EXPECT_EQ(v.AsRecord().Get("I").Kind(), TValueKind::LargeInt);
  EXPECT_EQ(v.AsRecord().Get("i").AsLargeInt(), 4000000000);
  EXPECT_EQ(v.AsRecord().Get("f").AsFloat(), 1.5);
  EXPECT_EQ(v.AsRecord().Get("k").AsArray().size(), 2u);
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// A data set extension around the given payload.
std::string DataSetExt(const std::string& payload) {
  std::string s = Bytes({0xc7, static_cast<int>(payload.size()), 3});
  return s + payload;
}

TEST(Codec, MalformedInputIsAClearError) {
  const std::string fields1 = Bytes({0x91, 0x94, 0xa1, 'A', 2, 0, 0xc2});  // [["A",int,0,false]]
  struct Case {
    const char* what;
    std::string data;
    const char* message;
  } cases[] = {
      {"empty", "", "no input"},
      {"truncated text", Bytes({0xa5, 'a'}), "input ends early"},
      {"truncated integer", Bytes({0xcd, 0x01}), "input ends early"},
      {"array count beyond input", Bytes({0xdd, 0xff, 0xff, 0xff, 0xff, 0xc0}), "beyond the input"},
      {"record count beyond input", Bytes({0xdf, 0x7f, 0xff, 0xff, 0xff}), "beyond the input"},
      {"text length beyond input", Bytes({0xdb, 0xff, 0xff, 0xff, 0xf0, 'a'}), "input ends early"},
      {"bytes length beyond input", Bytes({0xc6, 0x10, 0, 0, 0}), "input ends early"},
      {"deep nesting", std::string(100, '\x91') + Bytes({0xc0}), "nesting deeper than 32"},
      {"reserved byte", Bytes({0xc1}), "0xc1"},
      {"trailing bytes", Bytes({0xc0, 0xc0}), "after the value"},
      {"name not text", Bytes({0x81, 0x01, 0x01}), "name must be text"},
      {"bad UTF-8", Bytes({0xa2, 0xc3, 0x28}), "not valid UTF-8"},
      {"overlong UTF-8", Bytes({0xa2, 0xc0, 0xaf}), "not valid UTF-8"},
      {"unknown extension", Bytes({0xd4, 0x05, 0x00}), "unknown extension type 5"},
      {"timestamp of 2 bytes", Bytes({0xd5, 0xff, 0, 0}), "timestamp of 2 bytes"},
      {"timestamp nanoseconds",
       Bytes({0xc7, 12, 0xff, 0x3b, 0x9a, 0xca, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}), "nanoseconds"},
      {"timestamp beyond year 9999",
       Bytes({0xc7, 12, 0xff, 0, 0, 0, 0, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
       "out of range"},
      {"unsigned beyond int64", Bytes({0xcf, 0xff, 0, 0, 0, 0, 0, 0, 0}), "64-bit"},
      {"function without name", Bytes({0xc7, 3, 2, 0x92, 0x01, 0x80}), "name must be text"},
      {"function fields not a record", Bytes({0xc7, 4, 2, 0x92, 0xa1, 'f', 0x90}),
       "must be a record"},
      {"extension with leftovers", Bytes({0xc7, 5, 2, 0x92, 0xa1, 'f', 0x80, 0xc0}), "left over"},
      {"data set not three parts", DataSetExt(Bytes({0x92, 0x90, 0x90})),
       "[fields, rows, changes]"},
      {"row length", DataSetExt(Bytes({0x93}) + fields1 + Bytes({0x91, 0x92, 1, 2, 0x90})),
       "row has 2 values for 1 fields"},
      {"cell type", DataSetExt(Bytes({0x93}) + fields1 + Bytes({0x91, 0x91, 0xa1, 'x', 0x90})),
       "field A holds text, expected integer"},
      {"field type", DataSetExt(Bytes({0x93, 0x91, 0x94, 0xa1, 'A', 99, 0, 0xc2, 0x90, 0x90})),
       "unknown field type 99"},
      {"field size", DataSetExt(Bytes({0x93, 0x91, 0x94, 0xa1, 'A', 2, 0xff, 0xc2, 0x90, 0x90})),
       "bad field size"},
      {"change kind",
       DataSetExt(Bytes({0x93}) + fields1 + Bytes({0x90, 0x91, 0x93, 7, 0xc0, 0xc0})),
       "unknown change kind 7"},
      {"insert with old row",
       DataSetExt(Bytes({0x93}) + fields1 + Bytes({0x90, 0x91, 0x93, 1, 0x91, 1, 0x91, 1})),
       "an insert carries no old row"},
      {"delete without old row",
       DataSetExt(Bytes({0x93}) + fields1 + Bytes({0x90, 0x91, 0x93, 3, 0xc0, 0xc0})),
       "needs its old row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Decode(c.data);
      ADD_FAILURE() << "no error";
    } catch (const TCodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Codec, LimitsAreEnforced) {
  TDecodeLimits tight;
  tight.MaxElements = 10;
  EXPECT_NO_THROW(Decode(Encode(TArray(10, 1)), tight));
  EXPECT_THROW(Decode(Encode(TArray(11, 1)), tight), TCodecError);
  // Elements are counted across the whole value, not per container.
  EXPECT_THROW(Decode(Encode(TArray{TArray(6, 1), TArray(6, 1)}), tight), TCodecError);

  tight = {};
  tight.MaxBytes = 100;
  EXPECT_THROW(Decode(Encode(std::string(200, 'x')), tight), TCodecError);

  tight = {};
  tight.MaxDepth = 3;
  EXPECT_NO_THROW(Decode(Encode(TArray{TArray{TArray{}}}), tight));
  EXPECT_THROW(Decode(Encode(TArray{TArray{TArray{TArray{}}}}), tight), TCodecError);
}

// Damaged copies of a realistic message either decode or fail cleanly; never crash.
TEST(Codec, DamagedInputNeverCrashes) {
  const std::string good =
      Encode(TRecord{{"data", SampleUsers()}, {"fn", TFunction("f", {{"x", TArray{1, "y"}}})}});
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string bad = good;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) bad[rng() % bad.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) bad.resize(rng() % bad.size());
    try {
      Decode(bad);
    } catch (const TCodecError&) {
    }
  }
}

TEST(Codec, DecodePrefixReadsOneValueOfAStream) {
  const std::string stream = Encode(TRecord{{"CMD", 2}}) + Encode(TValue("next"));
  TValue first;
  const size_t used = DecodePrefix(stream, first);
  EXPECT_EQ(first.AsRecord().Get("cmd").AsInteger(), 2);
  EXPECT_EQ(Decode(std::string_view(stream).substr(used)).AsText(), "next");
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

// A data set written in pieces is byte for byte the data set written whole, whatever the
// number of rows.
TEST(Codec, DataSetInPiecesIsTheWholeOne) {
  for (size_t rows : {size_t{0}, size_t{1}, size_t{3}, size_t{70000}}) {
    SCOPED_TRACE(rows);
    TDataSet ds = SampleUsers();
    ds.Changes.clear();
    ds.TrackChanges = false;
    const TRow sample = ds.Rows.front();
    ds.Rows.clear();
    for (size_t r = 0; r < rows; ++r) ds.Rows.push_back(sample);
    std::string body;
    for (const TRow& row : ds.Rows) EncodeRow(body, row);
    std::string pieces;
    EncodeDataSetHead(pieces, ds.Fields, ds.Rows.size(), body.size());
    pieces += body;
    EncodeDataSetTail(pieces);
    EXPECT_EQ(pieces, Encode(TValue(ds)));
  }
}

}  // namespace
}  // namespace talvenor
