#pragma once
// A portal user's stored parameters ("RestrictAccess", "AllowUsers", "SuperUsers" and the
// modules' own settings) and the three ways a client edits them. Each edit works on a copy:
// a refused edit leaves the record as it was.

#include <cstddef>
#include <string_view>

#include "common/value.h"

namespace talvenor::gateway {

// The largest stored record, encoded. A client may store what it likes, but not without end.
inline constexpr size_t kMaxParamsBytes = size_t{64} << 10;

// "User.Set": each given field replaces the stored one of that name.
void ParamsSet(TRecord& stored, const TRecord& given, size_t max_bytes = kMaxParamsBytes);
// "User.Add": records merge, arrays and data sets grow, simple values replace.
void ParamsAdd(TRecord& stored, const TRecord& given, size_t max_bytes = kMaxParamsBytes);
// "User.Del": simple values remove the field; records, arrays and data sets remove parts.
void ParamsDel(TRecord& stored, const TRecord& given);

// A stored Boolean; false for anything else.
bool ParamFlag(const TRecord& params, std::string_view name);
// True when the stored record `list` ("AllowUsers", "SuperUsers") names `user` with a value
// that is neither null nor false.
bool ParamListHas(const TRecord& params, std::string_view list, std::string_view user);

}  // namespace talvenor::gateway
