#pragma once
// The binary encoding of values: MessagePack, with date-times as standard timestamps and
// three extension types of ours. docs/protocol.md describes it for other implementers.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor {

// Extension type codes.
inline constexpr int8_t kExtTimestamp = -1;
inline constexpr int8_t kExtString = 1;
inline constexpr int8_t kExtFunction = 2;
inline constexpr int8_t kExtDataSet = 3;

struct TDecodeLimits {
  size_t MaxBytes = size_t{512} << 20;    // the input as a whole
  int MaxDepth = 32;                      // nesting of arrays, records, data sets
  size_t MaxElements = size_t{16} << 20;  // array items, record fields and data-set cells, in all
};

class TCodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Encode(const TValue& v);
void EncodeTo(std::string& out, const TValue& v);

// Pieces for writing a record or an array around values that are encoded already: the
// header of a record of `fields` fields, each then written as its name and its value, and
// the header of an array of `items` values.
void EncodeRecordHeader(std::string& out, size_t fields);
void EncodeArrayHeader(std::string& out, size_t items);
void EncodeFieldName(std::string& out, std::string_view name);

// A data set without changes written in pieces, for a table whose rows are kept encoded in
// groups: the head (`rows_bytes` being the size of all its rows as EncodeRow writes them),
// the rows, then the tail. The pieces one after another encode the same value as the whole.
void EncodeDataSetHead(std::string& out, const std::vector<TFieldDef>& fields, size_t rows,
                       size_t rows_bytes);
void EncodeRow(std::string& out, const TRow& row);
void EncodeDataSetTail(std::string& out);

// Decodes exactly one value that fills the whole input. Malformed input, trailing bytes or
// a broken limit throw TCodecError; nothing is allocated beyond what the input can hold.
TValue Decode(std::string_view data, const TDecodeLimits& limits = {});

// Decodes the one value at the front of `data` and returns how many bytes it took.
size_t DecodePrefix(std::string_view data, TValue& out, const TDecodeLimits& limits = {});

}  // namespace talvenor
