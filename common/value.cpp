#include "common/value.h"

#include <cmath>
#include <limits>

#include "common/text.h"

namespace talvenor {

namespace {
const TValue kNull;
}

const char* KindName(TValueKind k) {
  switch (k) {
    case TValueKind::Null: return "null";
    case TValueKind::Boolean: return "Boolean";
    case TValueKind::Integer: return "integer";
    case TValueKind::LargeInt: return "large integer";
    case TValueKind::Float: return "float";
    case TValueKind::DateTime: return "date-time";
    case TValueKind::Text: return "text";
    case TValueKind::String: return "string";
    case TValueKind::Bytes: return "byte stream";
    case TValueKind::Record: return "record";
    case TValueKind::Array: return "array";
    case TValueKind::DataSet: return "data set";
    case TValueKind::Function: return "function record";
  }
  return "unknown";
}

void TValue::Mismatch(const char* wanted) const {
  throw TValueError(std::string("expected ") + wanted + ", got " + KindName(Kind()));
}

bool TValue::AsBoolean() const {
  switch (Kind()) {
    case TValueKind::Null: return false;
    case TValueKind::Boolean: return std::get<1>(v_);
    case TValueKind::Integer: return std::get<2>(v_) != 0;
    case TValueKind::LargeInt: return std::get<3>(v_) != 0;
    default: Mismatch("Boolean");
  }
}

int64_t TValue::AsLargeInt() const {
  switch (Kind()) {
    case TValueKind::Null: return 0;
    case TValueKind::Boolean: return std::get<1>(v_) ? 1 : 0;
    case TValueKind::Integer: return std::get<2>(v_);
    case TValueKind::LargeInt: return std::get<3>(v_);
    case TValueKind::Float: {
      const double d = std::get<4>(v_);
      if (d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
        return static_cast<int64_t>(d);
      throw TValueError("float value is not a whole number in range");
    }
    default: Mismatch("integer");
  }
}

int32_t TValue::AsInteger() const {
  const int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw TValueError("integer value out of 32-bit range");
  return static_cast<int32_t>(v);
}

double TValue::AsFloat() const {
  switch (Kind()) {
    case TValueKind::Null: return 0.0;
    case TValueKind::Integer: return std::get<2>(v_);
    case TValueKind::LargeInt: return static_cast<double>(std::get<3>(v_));
    case TValueKind::Float: return std::get<4>(v_);
    default: Mismatch("float");
  }
}

TDateTime TValue::AsDateTime() const {
  switch (Kind()) {
    case TValueKind::Null: return TDateTime();
    case TValueKind::DateTime: return std::get<5>(v_);
    default: Mismatch("date-time");
  }
}

std::string TValue::AsText() const {
  if (IsNull()) return {};
  return TextRef();
}

const std::string& TValue::TextRef() const {
  static const std::string empty;
  switch (Kind()) {
    case TValueKind::Null: return empty;
    case TValueKind::Text: return std::get<6>(v_);
    case TValueKind::String: return std::get<7>(v_);
    case TValueKind::Bytes: return std::get<8>(v_);
    default: Mismatch("text");
  }
}

const std::string& TValue::AsBytes() const {
  static const std::string empty;
  switch (Kind()) {
    case TValueKind::Null: return empty;
    case TValueKind::Text: return std::get<6>(v_);
    case TValueKind::String: return std::get<7>(v_);
    case TValueKind::Bytes: return std::get<8>(v_);
    default: Mismatch("byte stream");
  }
}

const TRecord& TValue::AsRecord() const {
  if (Kind() != TValueKind::Record) Mismatch("record");
  return *std::get<9>(v_);
}
TRecord& TValue::AsRecord() {
  if (Kind() != TValueKind::Record) Mismatch("record");
  return *std::get<9>(v_);
}
const TArray& TValue::AsArray() const {
  if (Kind() != TValueKind::Array) Mismatch("array");
  return *std::get<10>(v_);
}
TArray& TValue::AsArray() {
  if (Kind() != TValueKind::Array) Mismatch("array");
  return *std::get<10>(v_);
}
const TDataSet& TValue::AsDataSet() const {
  if (Kind() != TValueKind::DataSet) Mismatch("data set");
  return *std::get<11>(v_);
}
TDataSet& TValue::AsDataSet() {
  if (Kind() != TValueKind::DataSet) Mismatch("data set");
  return *std::get<11>(v_);
}
const TFunction& TValue::AsFunction() const {
  if (Kind() != TValueKind::Function) Mismatch("function record");
  return *std::get<12>(v_);
}
TFunction& TValue::AsFunction() {
  if (Kind() != TValueKind::Function) Mismatch("function record");
  return *std::get<12>(v_);
}

TRecord& TValue::NewRecord() {
  if (IsNull()) v_.emplace<9>();
  return AsRecord();
}

TArray& TValue::NewArray() {
  if (IsNull()) v_.emplace<10>();
  return AsArray();
}

bool operator==(const TValue& a, const TValue& b) {
  if (a.v_.index() != b.v_.index()) return false;
  switch (a.Kind()) {
    case TValueKind::Null: return true;
    case TValueKind::Boolean: return std::get<1>(a.v_) == std::get<1>(b.v_);
    case TValueKind::Integer: return std::get<2>(a.v_) == std::get<2>(b.v_);
    case TValueKind::LargeInt: return std::get<3>(a.v_) == std::get<3>(b.v_);
    case TValueKind::Float: {
      const double x = std::get<4>(a.v_), y = std::get<4>(b.v_);
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case TValueKind::DateTime: return std::get<5>(a.v_) == std::get<5>(b.v_);
    case TValueKind::Text: return std::get<6>(a.v_) == std::get<6>(b.v_);
    case TValueKind::String: return std::get<7>(a.v_) == std::get<7>(b.v_);
    case TValueKind::Bytes: return std::get<8>(a.v_) == std::get<8>(b.v_);
    case TValueKind::Record: return *std::get<9>(a.v_) == *std::get<9>(b.v_);
    case TValueKind::Array: return *std::get<10>(a.v_) == *std::get<10>(b.v_);
    case TValueKind::DataSet: return *std::get<11>(a.v_) == *std::get<11>(b.v_);
    case TValueKind::Function: return *std::get<12>(a.v_) == *std::get<12>(b.v_);
  }
  return false;
}

// ---- TRecord

const TValue* TRecord::Find(std::string_view name) const {
  for (const auto& f : fields_)
    if (SameText(f.Name, name)) return &f.Value;
  return nullptr;
}

TValue* TRecord::Find(std::string_view name) {
  for (auto& f : fields_)
    if (SameText(f.Name, name)) return &f.Value;
  return nullptr;
}

const TValue& TRecord::Get(std::string_view name) const {
  const TValue* v = Find(name);
  return v ? *v : kNull;
}

TValue& TRecord::operator[](std::string_view name) {
  if (TValue* v = Find(name)) return *v;
  fields_.push_back({std::string(name), TValue()});
  return fields_.back().Value;
}

bool TRecord::Remove(std::string_view name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (SameText(it->Name, name)) {
      fields_.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace talvenor
