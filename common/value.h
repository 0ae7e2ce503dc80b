#pragma once
// The value model of every remote call, push record and queue file: a tagged value that
// holds a scalar, a text, a record (ordered, names matched without regard to case), an
// array, a data set or a function record. Values copy deeply and move cheaply.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/datetime.h"

namespace talvenor {

// The ordinals travel as data-set field types, so they never change.
enum class TValueKind : uint8_t {
  Null = 0,
  Boolean = 1,
  Integer = 2,   // 32-bit signed
  LargeInt = 3,  // 64-bit signed
  Float = 4,
  DateTime = 5,
  Text = 6,    // Unicode, UTF-8
  String = 7,  // 8-bit bytes (session ids, version texts)
  Bytes = 8,   // byte stream
  Record = 9,
  Array = 10,
  DataSet = 11,
  Function = 12,
};

const char* KindName(TValueKind k);

class TValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TValue;
class TRecord;
class TDataSet;
class TFunction;
using TArray = std::vector<TValue>;

namespace detail {
// Owns a heap object and copies it deeply; keeps TValue small and recursive types legal.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  explicit Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

class TValue {
 public:
  TValue() = default;
  TValue(std::nullptr_t) {}
  TValue(bool v) : v_(std::in_place_index<1>, v) {}
  TValue(int32_t v) : v_(std::in_place_index<2>, v) {}
  TValue(int64_t v) : v_(std::in_place_index<3>, v) {}
  TValue(double v) : v_(std::in_place_index<4>, v) {}
  TValue(TDateTime v) : v_(std::in_place_index<5>, v) {}
  // Plain strings are texts; 8-bit strings and byte streams are made by name.
  TValue(std::string v) : v_(std::in_place_index<6>, std::move(v)) {}
  TValue(std::string_view v) : v_(std::in_place_index<6>, std::string(v)) {}
  TValue(const char* v) : v_(std::in_place_index<6>, std::string(v)) {}
  TValue(TRecord v);
  TValue(TArray v);
  TValue(TDataSet v);
  TValue(TFunction v);

  static TValue Text(std::string v) { return TValue(std::move(v)); }
  static TValue String(std::string v) {
    TValue r;
    r.v_.emplace<7>(std::move(v));
    return r;
  }
  static TValue Bytes(std::string v) {
    TValue r;
    r.v_.emplace<8>(std::move(v));
    return r;
  }

  TValue(const TValue&);
  TValue(TValue&&) noexcept;
  TValue& operator=(const TValue&);
  TValue& operator=(TValue&&) noexcept;
  ~TValue();

  TValueKind Kind() const { return static_cast<TValueKind>(v_.index()); }
  bool IsNull() const { return v_.index() == 0; }

  // Readers convert where no information is lost: null reads as the zero of the asked
  // type, numbers read as each other within range, Boolean reads as 0/1, text and 8-bit
  // string read as each other. Anything else throws TValueError.
  bool AsBoolean() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  TDateTime AsDateTime() const;
  std::string AsText() const;
  const std::string& TextRef() const;  // text, 8-bit string or byte stream, without a copy
  const std::string& AsBytes() const;

  const TRecord& AsRecord() const;
  TRecord& AsRecord();
  const TArray& AsArray() const;
  TArray& AsArray();
  const TDataSet& AsDataSet() const;
  TDataSet& AsDataSet();
  const TFunction& AsFunction() const;
  TFunction& AsFunction();

  // Turns a null value into an empty record or array and returns it.
  TRecord& NewRecord();
  TArray& NewArray();

  friend bool operator==(const TValue& a, const TValue& b);

 private:
  [[noreturn]] void Mismatch(const char* wanted) const;

  std::variant<std::monostate, bool, int32_t, int64_t, double, TDateTime, std::string, std::string,
               std::string, detail::Box<TRecord>, detail::Box<TArray>, detail::Box<TDataSet>,
               detail::Box<TFunction>>
      v_;
};

struct TField {
  std::string Name;
  TValue Value;
  friend bool operator==(const TField&, const TField&) = default;
};

// Ordered named fields. Names are matched without regard to case; the first match wins.
class TRecord {
 public:
  TRecord() = default;
  TRecord(std::initializer_list<TField> fields) : fields_(fields) {}

  const TValue* Find(std::string_view name) const;
  TValue* Find(std::string_view name);
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The field's value, or a null value when there is no such field.
  const TValue& Get(std::string_view name) const;
  // The field's value, made (null) at the end when missing.
  TValue& operator[](std::string_view name);
  void Set(std::string_view name, TValue v) { (*this)[name] = std::move(v); }
  bool Remove(std::string_view name);
  // Appends without looking for an existing field of the same name.
  void Append(std::string name, TValue v) { fields_.push_back({std::move(name), std::move(v)}); }
  void Reserve(size_t n) { fields_.reserve(n); }

  size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  auto begin() { return fields_.begin(); }
  auto end() { return fields_.end(); }

  friend bool operator==(const TRecord&, const TRecord&) = default;

 private:
  std::vector<TField> fields_;
};

// A function record: a name and its parameters.
class TFunction : public TRecord {
 public:
  TFunction() = default;
  explicit TFunction(std::string name, TRecord params = {})
      : TRecord(std::move(params)), Name(std::move(name)) {}
  std::string Name;
  friend bool operator==(const TFunction&, const TFunction&) = default;
};

struct TFieldDef {
  std::string Name;
  TValueKind Type = TValueKind::Text;
  int32_t Size = 0;  // for texts: the column's declared length, 0 when unbounded
  bool Required = false;
  friend bool operator==(const TFieldDef&, const TFieldDef&) = default;
};

using TRow = std::vector<TValue>;

enum class TChangeKind : uint8_t { Insert = 1, Update = 2, Delete = 3 };

// One logged edit: an insert carries the new row, a delete the old row, an update both.
struct TChange {
  TChangeKind Kind = TChangeKind::Insert;
  TRow OldRow;
  TRow NewRow;
  friend bool operator==(const TChange&, const TChange&) = default;
};

// A table of typed columns, its rows, and the log of edits made while tracking was on.
// The log is what a client sends as its changes; ApplyChanges replays one on another copy.
class TDataSet {
 public:
  std::vector<TFieldDef> Fields;
  std::vector<TRow> Rows;
  std::vector<TChange> Changes;
  bool TrackChanges = false;

  void AddField(std::string name, TValueKind type, int32_t size = 0, bool required = false);
  int FieldIndex(std::string_view name) const;  // -1 when missing
  size_t RowCount() const { return Rows.size(); }
  const TValue& Cell(size_t row, std::string_view field) const;

  // Edits. Rows are completed with nulls (or cut) to the number of fields.
  size_t Append(TRow row);
  void Update(size_t row, TRow new_row);
  void SetCell(size_t row, std::string_view field, TValue v);
  void Delete(size_t row);

  // The same field definitions with the logged changes and no rows.
  TDataSet ChangeSet() const;
  bool HasChanges() const { return !Changes.empty(); }
  void ClearChanges() { Changes.clear(); }
  // Replays the changes of `changes` (matched by field name) on these rows. An update or
  // delete whose old row is not here throws TValueError and stops the replay there.
  void ApplyChanges(const TDataSet& changes);

  friend bool operator==(const TDataSet& a, const TDataSet& b) {
    return a.Fields == b.Fields && a.Rows == b.Rows && a.Changes == b.Changes;
  }

 private:
  void Fit(TRow& row) const { row.resize(Fields.size()); }
  size_t CheckRow(size_t row) const;
};

inline TValue::TValue(TRecord v) : v_(std::in_place_index<9>, std::move(v)) {}
inline TValue::TValue(TArray v) : v_(std::in_place_index<10>, std::move(v)) {}
inline TValue::TValue(TDataSet v) : v_(std::in_place_index<11>, std::move(v)) {}
inline TValue::TValue(TFunction v) : v_(std::in_place_index<12>, std::move(v)) {}
inline TValue::TValue(const TValue&) = default;
inline TValue::TValue(TValue&&) noexcept = default;
inline TValue& TValue::operator=(const TValue&) = default;
inline TValue& TValue::operator=(TValue&&) noexcept = default;
inline TValue::~TValue() = default;

}  // namespace talvenor
