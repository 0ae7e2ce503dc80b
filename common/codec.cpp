#include "common/codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/text.h"

namespace talvenor {

namespace {

// ---------------------------------------------------------------- encoding

class Writer {
 public:
  // Writes through a cursor into `out`, growing it geometrically; Finish() trims the slack.
  explicit Writer(std::string& out) : out_(out), len_(out.size()) {}
  void Finish() { out_.resize(len_); }

  void RecordHeader(size_t fields) { MapHeader(fields); }
  void ListHeader(size_t items) { ArrayHeader(items); }
  void Name(std::string_view name) { Str(name); }

  void Value(const TValue& v) {
    switch (v.Kind()) {
      case TValueKind::Null: Byte(0xc0); break;
      case TValueKind::Boolean: Byte(v.AsBoolean() ? 0xc3 : 0xc2); break;
      case TValueKind::Integer: Int(v.AsInteger()); break;
      case TValueKind::LargeInt:
        // Always the full 64-bit form, so that the kind survives the round trip.
        Byte(0xd3);
        Be64(static_cast<uint64_t>(v.AsLargeInt()));
        break;
      case TValueKind::Float: {
        uint64_t bits;
        const double d = v.AsFloat();
        std::memcpy(&bits, &d, 8);
        Byte(0xcb);
        Be64(bits);
        break;
      }
      case TValueKind::DateTime: Timestamp(v.AsDateTime()); break;
      case TValueKind::Text: Str(v.TextRef()); break;
      case TValueKind::String: {
        const std::string& s = v.TextRef();
        ExtHeader(kExtString, s.size());
        Append(s);
        break;
      }
      case TValueKind::Bytes: Bin(v.AsBytes()); break;
      case TValueKind::Record: Record(v.AsRecord()); break;
      case TValueKind::Array: {
        const TArray& a = v.AsArray();
        ArrayHeader(a.size());
        for (const TValue& e : a) Value(e);
        break;
      }
      case TValueKind::DataSet: {
        const size_t at = BeginExt32(kExtDataSet);
        DataSet(v.AsDataSet());
        EndExt32(at);
        break;
      }
      case TValueKind::Function: {
        const TFunction& f = v.AsFunction();
        const size_t at = BeginExt32(kExtFunction);
        ArrayHeader(2);
        Str(f.Name);
        Record(f);
        EndExt32(at);
        break;
      }
    }
  }

 private:
  char* Room(size_t n) {
    if (len_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, len_ + n + 256));
    char* at = out_.data() + len_;
    len_ += n;
    return at;
  }
  void Append(std::string_view s) {
    if (!s.empty()) std::memcpy(Room(s.size()), s.data(), s.size());
  }
  void Byte(uint8_t b) { *Room(1) = static_cast<char>(b); }
  void Be16(uint16_t v) {
    char* b = Room(2);
    b[0] = char(v >> 8), b[1] = char(v);
  }
  void Be32(uint32_t v) {
    char* b = Room(4);
    b[0] = char(v >> 24), b[1] = char(v >> 16), b[2] = char(v >> 8), b[3] = char(v);
  }
  void Be64(uint64_t v) {
    char* b = Room(8);
    for (int i = 0; i < 8; ++i) b[i] = char(v >> (56 - 8 * i));
  }

  void Int(int64_t v) {
    if (v >= 0) {
      if (v < 128) return Byte(static_cast<uint8_t>(v));
      if (v <= 0xff) return Byte(0xcc), Byte(static_cast<uint8_t>(v));
      if (v <= 0xffff) return Byte(0xcd), Be16(static_cast<uint16_t>(v));
      return Byte(0xce), Be32(static_cast<uint32_t>(v));
    }
    if (v >= -32) return Byte(static_cast<uint8_t>(v));
    if (v >= -128) return Byte(0xd0), Byte(static_cast<uint8_t>(v));
    if (v >= -32768) return Byte(0xd1), Be16(static_cast<uint16_t>(v));
    return Byte(0xd2), Be32(static_cast<uint32_t>(v));
  }

  void Str(std::string_view s) {
    const size_t n = s.size();
    if (n < 32) {
      Byte(static_cast<uint8_t>(0xa0 | n));
    } else if (n <= 0xff) {
      Byte(0xd9), Byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(0xda), Be16(static_cast<uint16_t>(n));
    } else {
      Byte(0xdb), Be32(Len32(n));
    }
    Append(s);
  }

  void Bin(std::string_view s) {
    const size_t n = s.size();
    if (n <= 0xff) {
      Byte(0xc4), Byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      Byte(0xc5), Be16(static_cast<uint16_t>(n));
    } else {
      Byte(0xc6), Be32(Len32(n));
    }
    Append(s);
  }

  void ArrayHeader(size_t n) {
    if (n < 16) return Byte(static_cast<uint8_t>(0x90 | n));
    if (n <= 0xffff) return Byte(0xdc), Be16(static_cast<uint16_t>(n));
    Byte(0xdd), Be32(Len32(n));
  }

  void MapHeader(size_t n) {
    if (n < 16) return Byte(static_cast<uint8_t>(0x80 | n));
    if (n <= 0xffff) return Byte(0xde), Be16(static_cast<uint16_t>(n));
    Byte(0xdf), Be32(Len32(n));
  }

  void ExtHeader(int8_t type, size_t n) {
    switch (n) {
      case 1: Byte(0xd4); break;
      case 2: Byte(0xd5); break;
      case 4: Byte(0xd6); break;
      case 8: Byte(0xd7); break;
      case 16: Byte(0xd8); break;
      default:
        if (n <= 0xff) {
          Byte(0xc7), Byte(static_cast<uint8_t>(n));
        } else if (n <= 0xffff) {
          Byte(0xc8), Be16(static_cast<uint16_t>(n));
        } else {
          Byte(0xc9), Be32(Len32(n));
        }
    }
    Byte(static_cast<uint8_t>(type));
  }

  // Nested extensions are written with a 32-bit length that is filled in afterwards.
  size_t BeginExt32(int8_t type) {
    Byte(0xc9);
    const size_t at = len_;
    Be32(0);
    Byte(static_cast<uint8_t>(type));
    return at;
  }
  void EndExt32(size_t at) {
    const uint32_t n = Len32(len_ - at - 5);
    for (int i = 0; i < 4; ++i) out_[at + i] = char(n >> (24 - 8 * i));
  }

  static uint32_t Len32(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max())
      throw TCodecError("value too large to encode (over 4 GiB)");
    return static_cast<uint32_t>(n);
  }

  void Timestamp(TDateTime dt) {
    const int64_t ms = dt.UnixMs();
    int64_t sec = ms / 1000;
    int64_t rem = ms % 1000;
    if (rem < 0) rem += 1000, --sec;
    const uint32_t ns = static_cast<uint32_t>(rem * 1'000'000);
    if (sec >= 0 && (sec >> 34) == 0) {
      if (ns == 0 && (sec >> 32) == 0) {
        ExtHeader(kExtTimestamp, 4);
        Be32(static_cast<uint32_t>(sec));
      } else {
        ExtHeader(kExtTimestamp, 8);
        Be64((uint64_t{ns} << 34) | static_cast<uint64_t>(sec));
      }
    } else {
      ExtHeader(kExtTimestamp, 12);
      Be32(ns);
      Be64(static_cast<uint64_t>(sec));
    }
  }

  void Record(const TRecord& r) {
    MapHeader(r.size());
    for (const TField& f : r) {
      Str(f.Name);
      Value(f.Value);
    }
  }

  void Row(const TRow& row) {
    ArrayHeader(row.size());
    for (const TValue& c : row) Value(c);
  }

  void DataSet(const TDataSet& ds) {
    ArrayHeader(3);
    ArrayHeader(ds.Fields.size());
    for (const TFieldDef& f : ds.Fields) {
      ArrayHeader(4);
      Str(f.Name);
      Int(static_cast<int64_t>(f.Type));
      Int(f.Size);
      Byte(f.Required ? 0xc3 : 0xc2);
    }
    ArrayHeader(ds.Rows.size());
    for (const TRow& row : ds.Rows) Row(row);
    ArrayHeader(ds.Changes.size());
    for (const TChange& c : ds.Changes) {
      ArrayHeader(3);
      Int(static_cast<int64_t>(c.Kind));
      if (c.Kind == TChangeKind::Insert)
        Byte(0xc0);
      else
        Row(c.OldRow);
      if (c.Kind == TChangeKind::Delete)
        Byte(0xc0);
      else
        Row(c.NewRow);
    }
  }

  std::string& out_;
  size_t len_;
};

// ---------------------------------------------------------------- decoding

class Reader {
 public:
  Reader(const uint8_t* begin, const uint8_t* end, const TDecodeLimits& limits)
      : base_(begin),
        p_(begin),
        end_(end),
        elements_left_(limits.MaxElements),
        max_depth_(limits.MaxDepth) {}

  const uint8_t* Pos() const { return p_; }

  TValue Value(int depth) {
    const uint8_t b = U8();
    if (b <= 0x7f) return TValue(static_cast<int32_t>(b));
    if (b >= 0xe0) return TValue(static_cast<int32_t>(static_cast<int8_t>(b)));
    if (b >= 0xa0 && b <= 0xbf) return TValue(Text(b & 0x1f));
    if (b >= 0x90 && b <= 0x9f) return Array(b & 0x0f, depth);
    if (b >= 0x80 && b <= 0x8f) return Record(b & 0x0f, depth);
    switch (b) {
      case 0xc0: return TValue();
      case 0xc2: return TValue(false);
      case 0xc3: return TValue(true);
      case 0xc4: return TValue::Bytes(Raw(U8()));
      case 0xc5: return TValue::Bytes(Raw(U16()));
      case 0xc6: return TValue::Bytes(Raw(U32()));
      case 0xc7: return Ext(U8(), depth);
      case 0xc8: return Ext(U16(), depth);
      case 0xc9: return Ext(U32(), depth);
      case 0xca: {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return TValue(static_cast<double>(f));
      }
      case 0xcb: {
        const uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, 8);
        return TValue(d);
      }
      case 0xcc: return TValue(static_cast<int32_t>(U8()));
      case 0xcd: return TValue(static_cast<int32_t>(U16()));
      case 0xce: return Narrow(U32());
      case 0xcf: {
        const uint64_t v = U64();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          Fail("integer beyond the 64-bit signed range");
        return TValue(static_cast<int64_t>(v));
      }
      case 0xd0: return TValue(static_cast<int32_t>(static_cast<int8_t>(U8())));
      case 0xd1: return TValue(static_cast<int32_t>(static_cast<int16_t>(U16())));
      case 0xd2: return TValue(static_cast<int32_t>(U32()));
      case 0xd3: return TValue(static_cast<int64_t>(U64()));
      case 0xd4: return Ext(1, depth);
      case 0xd5: return Ext(2, depth);
      case 0xd6: return Ext(4, depth);
      case 0xd7: return Ext(8, depth);
      case 0xd8: return Ext(16, depth);
      case 0xd9: return TValue(Text(U8()));
      case 0xda: return TValue(Text(U16()));
      case 0xdb: return TValue(Text(U32()));
      case 0xdc: return Array(U16(), depth);
      case 0xdd: return Array(U32(), depth);
      case 0xde: return Record(U16(), depth);
      case 0xdf: return Record(U32(), depth);
      default: Fail("byte 0xc1 is not a value");
    }
  }

  // Decodes one value straight into the back of `out`. The scalars that fill tables are
  // built in place, which spares a move and a destroy per value on the hot path.
  void ValueInto(std::vector<TValue>& out, int depth) {
    Need(1);
    const uint8_t b = *p_;
    if (b <= 0x7f) {
      ++p_;
      out.emplace_back(static_cast<int32_t>(b));
    } else if (b >= 0xa0 && b <= 0xbf) {
      ++p_;
      out.emplace_back(TextView(b & 0x1f));
    } else if (b == 0xd9) {
      ++p_;
      out.emplace_back(TextView(U8()));
    } else if (b == 0xc0) {
      ++p_;
      out.emplace_back();
    } else if (b == 0xc2 || b == 0xc3) {
      ++p_;
      out.emplace_back(b == 0xc3);
    } else if (b == 0xd6 || b == 0xd7) {
      if (Left() >= 2 && static_cast<int8_t>(p_[1]) == kExtTimestamp) {
        p_ += 2;
        out.emplace_back(Timestamp(b == 0xd6 ? 4 : 8));
      } else {
        out.push_back(Value(depth));
      }
    } else {
      out.push_back(Value(depth));
    }
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw TCodecError("malformed data at byte " + std::to_string(p_ - base_) + ": " + what);
  }

 private:
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  void Need(size_t n) const {
    if (n > Left())
      Fail("input ends early (" + std::to_string(n) + " bytes announced, " +
           std::to_string(Left()) + " left)");
  }
  uint8_t U8() {
    Need(1);
    return *p_++;
  }
  uint16_t U16() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>((p_[0] << 8) | p_[1]);
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    const uint32_t v = (uint32_t{p_[0]} << 24) | (uint32_t{p_[1]} << 16) | (uint32_t{p_[2]} << 8) |
                       uint32_t{p_[3]};
    p_ += 4;
    return v;
  }
  uint64_t U64() {
    const uint64_t hi = U32();
    return (hi << 32) | U32();
  }

  static TValue Narrow(uint32_t v) {
    if (v <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
      return TValue(static_cast<int32_t>(v));
    return TValue(static_cast<int64_t>(v));
  }

  std::string Raw(size_t n) {
    Need(n);
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return s;
  }

  std::string Text(size_t n) {
    Need(n);
    std::string_view sv(reinterpret_cast<const char*>(p_), n);
    if (!IsValidUtf8(sv)) Fail("text is not valid UTF-8");
    p_ += n;
    return std::string(sv);
  }

  std::string Name() {
    const uint8_t b = U8();
    if (b >= 0xa0 && b <= 0xbf) return Text(b & 0x1f);
    if (b == 0xd9) return Text(U8());
    if (b == 0xda) return Text(U16());
    if (b == 0xdb) return Text(U32());
    --p_;
    Fail("a name must be text");
  }

  int64_t SmallInt() {
    Need(1);
    const uint8_t b = *p_;
    if (!(b <= 0x7f || b >= 0xe0 || (b >= 0xcc && b <= 0xd3))) Fail("expected an integer");
    return Value(0).AsLargeInt();
  }

  bool Bool() {
    const uint8_t b = U8();
    if (b != 0xc2 && b != 0xc3) Fail("expected a Boolean");
    return b == 0xc3;
  }

  bool TryNil() {
    if (Left() > 0 && *p_ == 0xc0) {
      ++p_;
      return true;
    }
    return false;
  }

  // Every element costs at least one input byte, so no count beyond what is left can be
  // real; checking it first keeps a lying header from reserving memory.
  void Count(size_t n, size_t min_bytes_each) {
    if (n > Left() / min_bytes_each) Fail("count " + std::to_string(n) + " beyond the input");
    if (n > elements_left_) Fail("too many elements");
    elements_left_ -= n;
  }

  void Enter(int depth) const {
    if (depth >= max_depth_) Fail("nesting deeper than " + std::to_string(max_depth_));
  }

  size_t ArrayHeader() {
    const uint8_t b = U8();
    if (b >= 0x90 && b <= 0x9f) return b & 0x0f;
    if (b == 0xdc) return U16();
    if (b == 0xdd) return U32();
    --p_;
    Fail("expected an array");
  }

  TValue Array(size_t n, int depth) {
    Enter(depth);
    Count(n, 1);
    TArray a;
    a.reserve(n);
    for (size_t i = 0; i < n; ++i) ValueInto(a, depth + 1);
    return TValue(std::move(a));
  }

  void Fields(TRecord& r, size_t n, int depth) {
    Enter(depth);
    Count(n, 2);
    r.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
      std::string name = Name();
      r.Append(std::move(name), Value(depth + 1));
    }
  }

  TValue Record(size_t n, int depth) {
    TRecord r;
    Fields(r, n, depth);
    return TValue(std::move(r));
  }

  TValue Ext(size_t n, int depth) {
    const auto type = static_cast<int8_t>(U8());
    Need(n);
    switch (type) {
      case kExtTimestamp: return TValue(Timestamp(n));
      case kExtString: return TValue::String(Raw(n));
      case kExtFunction:
      case kExtDataSet: {
        // The payload is a value of its own; it must fill the extension exactly.
        const uint8_t* const stop = p_ + n;
        const uint8_t* const saved_end = end_;
        end_ = stop;
        TValue v = type == kExtFunction ? Function(depth) : DataSet(depth);
        if (p_ != stop) Fail("extension payload has bytes left over");
        end_ = saved_end;
        return v;
      }
      default: Fail("unknown extension type " + std::to_string(type));
    }
  }

  TDateTime Timestamp(size_t n) {
    int64_t sec;
    uint32_t ns;
    if (n == 4) {
      sec = U32();
      ns = 0;
    } else if (n == 8) {
      const uint64_t v = U64();
      ns = static_cast<uint32_t>(v >> 34);
      sec = static_cast<int64_t>(v & ((uint64_t{1} << 34) - 1));
    } else if (n == 12) {
      ns = U32();
      sec = static_cast<int64_t>(U64());
    } else {
      Fail("timestamp of " + std::to_string(n) + " bytes");
    }
    if (ns >= 1'000'000'000) Fail("timestamp nanoseconds out of range");
    constexpr int64_t lo = (TDateTime::kMinMs - TDateTime::kUnixEpochMs) / 1000 - 1;
    constexpr int64_t hi = (TDateTime::kMaxMs - TDateTime::kUnixEpochMs) / 1000 + 1;
    if (sec < lo || sec > hi) Fail("date-time out of range");
    const int64_t ms = sec * 1000 + ns / 1'000'000;
    if (ms + TDateTime::kUnixEpochMs < TDateTime::kMinMs ||
        ms + TDateTime::kUnixEpochMs > TDateTime::kMaxMs)
      Fail("date-time out of range");
    return TDateTime::FromUnixMs(ms);
  }

  TValue Function(int depth) {
    Enter(depth);
    if (ArrayHeader() != 2) Fail("a function record is [name, fields]");
    TFunction f(Name());
    const uint8_t b = U8();
    size_t n;
    if (b >= 0x80 && b <= 0x8f) {
      n = b & 0x0f;
    } else if (b == 0xde) {
      n = U16();
    } else if (b == 0xdf) {
      n = U32();
    } else {
      --p_;
      Fail("function fields must be a record");
    }
    Fields(f, n, depth + 1);
    return TValue(std::move(f));
  }

  // A cell must be null or of its column's type; whole numbers are taken for any numeric
  // column, as other writers may use the short forms.
  void Cell(TValue& v, const TFieldDef& f) {
    const TValueKind k = v.Kind();
    if (k == TValueKind::Null || k == f.Type) return;
    const bool whole = k == TValueKind::Integer || k == TValueKind::LargeInt;
    try {
      if (whole && f.Type == TValueKind::LargeInt) return void(v = TValue(v.AsLargeInt()));
      if (whole && f.Type == TValueKind::Integer) return void(v = TValue(v.AsInteger()));
      if (whole && f.Type == TValueKind::Float) return void(v = TValue(v.AsFloat()));
    } catch (const TValueError&) {
      Fail("value of field " + f.Name + " out of range");
    }
    Fail("field " + f.Name + " holds " + KindName(k) + ", expected " + KindName(f.Type));
  }

  // Reads a text of `n` bytes in place of a copy: the caller builds the value around it.
  std::string_view TextView(size_t n) {
    Need(n);
    std::string_view sv(reinterpret_cast<const char*>(p_), n);
    if (!IsValidUtf8(sv)) Fail("text is not valid UTF-8");
    p_ += n;
    return sv;
  }

  // The forms a writer uses for a cell of each column type are decoded straight into the
  // row; anything else takes the general path and is then checked against the column.
  bool TypedCellInto(TRow& row, TValueKind type) {
    const uint8_t b = *p_;
    switch (type) {
      case TValueKind::Text:
        if (b >= 0xa0 && b <= 0xbf) {
          ++p_;
          row.emplace_back(TextView(b & 0x1f));
          return true;
        }
        if (b == 0xd9) {
          ++p_;
          row.emplace_back(TextView(U8()));
          return true;
        }
        if (b == 0xda) {
          ++p_;
          row.emplace_back(TextView(U16()));
          return true;
        }
        return false;
      case TValueKind::Integer:
        if (b <= 0x7f) {
          ++p_;
          row.emplace_back(static_cast<int32_t>(b));
          return true;
        }
        if (b >= 0xe0) {
          ++p_;
          row.emplace_back(static_cast<int32_t>(static_cast<int8_t>(b)));
          return true;
        }
        if (b == 0xcc) {
          ++p_;
          row.emplace_back(static_cast<int32_t>(U8()));
          return true;
        }
        if (b == 0xcd) {
          ++p_;
          row.emplace_back(static_cast<int32_t>(U16()));
          return true;
        }
        if (b == 0xd2) {
          ++p_;
          row.emplace_back(static_cast<int32_t>(U32()));
          return true;
        }
        return false;
      case TValueKind::Boolean:
        if (b == 0xc2 || b == 0xc3) {
          ++p_;
          row.emplace_back(b == 0xc3);
          return true;
        }
        return false;
      case TValueKind::DateTime:
        if ((b == 0xd6 || b == 0xd7) && Left() >= 2 &&
            static_cast<int8_t>(p_[1]) == kExtTimestamp) {
          p_ += 2;
          row.emplace_back(Timestamp(b == 0xd6 ? 4 : 8));
          return true;
        }
        return false;
      default: return false;
    }
  }

  void RowInto(TRow& row, const std::vector<TFieldDef>& fields, int depth) {
    const size_t n = ArrayHeader();
    if (n != fields.size())
      Fail("row has " + std::to_string(n) + " values for " + std::to_string(fields.size()) +
           " fields");
    Count(n, 1);
    row.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      Need(1);
      if (*p_ == 0xc0) {
        ++p_;
        row.emplace_back();
        continue;
      }
      if (TypedCellInto(row, fields[i].Type)) continue;
      ValueInto(row, depth + 1);
      Cell(row.back(), fields[i]);
    }
  }

  TRow Row(const std::vector<TFieldDef>& fields, int depth) {
    TRow row;
    RowInto(row, fields, depth);
    return row;
  }

  TValue DataSet(int depth) {
    Enter(depth);
    if (ArrayHeader() != 3) Fail("a data set is [fields, rows, changes]");
    TDataSet ds;
    size_t n = ArrayHeader();
    Count(n, 5);
    ds.Fields.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (ArrayHeader() != 4) Fail("a field is [name, type, size, required]");
      TFieldDef f;
      f.Name = Name();
      const int64_t type = SmallInt();
      if (type < 0 || type > static_cast<int64_t>(TValueKind::Function))
        Fail("unknown field type " + std::to_string(type));
      f.Type = static_cast<TValueKind>(type);
      const int64_t size = SmallInt();
      if (size < 0 || size > std::numeric_limits<int32_t>::max()) Fail("bad field size");
      f.Size = static_cast<int32_t>(size);
      f.Required = Bool();
      ds.Fields.push_back(std::move(f));
    }
    n = ArrayHeader();
    Count(n, 1);
    ds.Rows.reserve(n);
    for (size_t i = 0; i < n; ++i) RowInto(ds.Rows.emplace_back(), ds.Fields, depth + 1);
    n = ArrayHeader();
    Count(n, 4);
    ds.Changes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      if (ArrayHeader() != 3) Fail("a change is [kind, old row, new row]");
      TChange c;
      const int64_t kind = SmallInt();
      if (kind < 1 || kind > 3) Fail("unknown change kind " + std::to_string(kind));
      c.Kind = static_cast<TChangeKind>(kind);
      const bool wants_old = c.Kind != TChangeKind::Insert;
      const bool wants_new = c.Kind != TChangeKind::Delete;
      if (!TryNil()) {
        if (!wants_old) Fail("an insert carries no old row");
        c.OldRow = Row(ds.Fields, depth + 1);
      } else if (wants_old) {
        Fail("an update or delete needs its old row");
      }
      if (!TryNil()) {
        if (!wants_new) Fail("a delete carries no new row");
        c.NewRow = Row(ds.Fields, depth + 1);
      } else if (wants_new) {
        Fail("an insert or update needs its new row");
      }
      ds.Changes.push_back(std::move(c));
    }
    return TValue(std::move(ds));
  }

  const uint8_t* base_;
  const uint8_t* p_;
  const uint8_t* end_;
  size_t elements_left_;
  int max_depth_;
};

}  // namespace

void EncodeTo(std::string& out, const TValue& v) {
  Writer w(out);
  w.Value(v);
  w.Finish();
}

void EncodeRecordHeader(std::string& out, size_t fields) {
  Writer w(out);
  w.RecordHeader(fields);
  w.Finish();
}

void EncodeArrayHeader(std::string& out, size_t items) {
  Writer w(out);
  w.ListHeader(items);
  w.Finish();
}

void EncodeFieldName(std::string& out, std::string_view name) {
  Writer w(out);
  w.Name(name);
  w.Finish();
}

void EncodeDataSetHead(std::string& out, const std::vector<TFieldDef>& fields, size_t rows,
                       size_t rows_bytes) {
  // What follows the extension's length: [fields, rows, changes] up to the first row.
  std::string inner;
  {
    Writer w(inner);
    w.ListHeader(3);
    w.ListHeader(fields.size());
    for (const TFieldDef& f : fields) {
      w.ListHeader(4);
      w.Name(f.Name);
      w.Value(TValue(static_cast<int32_t>(f.Type)));
      w.Value(TValue(f.Size));
      w.Value(TValue(f.Required));
    }
    w.ListHeader(rows);
    w.Finish();
  }
  const size_t payload = inner.size() + rows_bytes + 1;  // the tail: no changes
  if (payload > std::numeric_limits<uint32_t>::max())
    throw TCodecError("data set too large to encode");
  out += '\xc9';
  for (int i = 0; i < 4; ++i) out += static_cast<char>((payload >> (24 - 8 * i)) & 0xff);
  out += static_cast<char>(kExtDataSet);
  out += inner;
}

void EncodeRow(std::string& out, const TRow& row) {
  Writer w(out);
  w.ListHeader(row.size());
  for (const TValue& c : row) w.Value(c);
  w.Finish();
}

void EncodeDataSetTail(std::string& out) {
  EncodeArrayHeader(out, 0);
}

std::string Encode(const TValue& v) {
  std::string out;
  EncodeTo(out, v);
  return out;
}

size_t DecodePrefix(std::string_view data, TValue& out, const TDecodeLimits& limits) {
  if (data.size() > limits.MaxBytes)
    throw TCodecError("input of " + std::to_string(data.size()) + " bytes is over the limit");
  if (data.empty()) throw TCodecError("malformed data at byte 0: no input");
  const auto* begin = reinterpret_cast<const uint8_t*>(data.data());
  Reader r(begin, begin + data.size(), limits);
  out = r.Value(0);
  return static_cast<size_t>(r.Pos() - begin);
}

TValue Decode(std::string_view data, const TDecodeLimits& limits) {
  TValue v;
  const size_t used = DecodePrefix(data, v, limits);
  if (used != data.size())
    throw TCodecError("malformed data at byte " + std::to_string(used) + ": " +
                      std::to_string(data.size() - used) + " bytes after the value");
  return v;
}

}  // namespace talvenor
