#pragma once
// JSON as the administrator types it and reads it, mapped to and from the values of remote
// calls. Plain JSON covers most kinds; the rest travel as one-field objects whose name
// starts with "$":
//
//   {"$datetime": "2026-12-15T10:00:00.000"}   date-time
//   {"$bytes": "AAEC/w=="}                     byte stream (base64)
//   {"$changes": [{"insert": {...}},           the change set of a data set
//                 {"update": {"old": {...}, "new": {...}}},
//                 {"delete": {...}}]}
//
// A data set prints as {"fields": [{"name", "type", "size", "required"}...], "rows": [...]}
// with "changes" added in the form above when it carries any. docs/operations.md lists
// every rule.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/value.h"

namespace talvenor::cli {

class TJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one JSON text into a value. Malformed JSON, a number out of range, a repeated
// field name or a "$" form that does not fit throws TJsonError saying what and where.
TValue ValueFromJson(std::string_view json);

// The value as JSON text, UTF-8 unescaped: on one line when `indent` is negative, else
// spread over lines with that many spaces per level.
std::string ValueToJson(const TValue& value, int indent = -1);

// The word a data set prints as the type of its fields ("integer", "datetime" ...).
const char* FieldTypeWord(TValueKind kind);

// Splits a "NAME=VALUE" argument at its first "=" and parses VALUE as JSON. Throws
// TJsonError naming the argument.
std::pair<std::string, TValue> ParseFieldArgument(std::string_view argument);

}  // namespace talvenor::cli
