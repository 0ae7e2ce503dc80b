#pragma once
// The store and engine report what they cannot hand to a caller (a push that could not be
// written, a damaged queue file) through this; the server routes it to its event log.

#include <functional>
#include <string_view>

namespace talvenor::store {

using TStoreLog = std::function<void(std::string_view text)>;

}  // namespace talvenor::store
