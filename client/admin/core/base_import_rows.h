#pragma once
// What the starter-list import window appends to the hub's IB table, and what it refuses.

#include <cstdint>
#include <string>
#include <vector>

#include "common/domain.h"
#include "common/value.h"

namespace talvenor::client::admin {

// Appends one row per record of `chosen` to `bases` (the hub's IB table), in order, as new
// IBs of `folder`: the import's rows, with placeholders below every one the table holds, so
// that one post sends them all in one change set. Returns the number appended.
size_t AppendImported(TDataSet& bases, const std::vector<TImportBase>& chosen, int32_t folder);

// The refusal of the group assignment window for the ticked IBs and users; empty when the
// assignment may go.
std::string GroupAddError(const std::vector<int32_t>& bases, const std::vector<int32_t>& users);

}  // namespace talvenor::client::admin
