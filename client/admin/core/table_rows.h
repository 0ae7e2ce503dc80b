#pragma once
// Finding the row of one number in a table of the hub, for the dialogs that edit it.

#include <cstdint>
#include <optional>

#include "common/value.h"

namespace talvenor::client::admin {

// The first row whose UID is `uid`; nothing when none is (or the table has no UID).
std::optional<size_t> RowOfUid(const TDataSet& table, int32_t uid);

}  // namespace talvenor::client::admin
