#pragma once
// The push records a user's poll hands out, one builder per kind, so that the field names
// the clients read are written in one place. Data sets are moved in, never copied: a table
// may hold megabytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/push_command.h"
#include "common/value.h"
#include "net/encoded_part.h"

namespace talvenor::store {

// Names of the tables in a table push; "1C" is the recipient's own IBs.
inline constexpr const char* kPushOwnBases = "1C";
// The key of the sign-in notice among a queue's shared pushes (no table has this name).
inline constexpr const char* kReloginKey = "$relogin";

TRecord OnlinePush(std::string_view login);
TRecord OfflinePush(std::string_view login);
TRecord ChatPush(std::string_view from, std::string_view text, TDateTime sent);
TRecord StatusPush(int32_t status, std::string_view login);
TRecord ReloginPush(std::string_view session_id);
TRecord TablePush(std::string_view table, TDataSet data);
// The same record encoded, around its data set encoded already.
std::string EncodedTablePush(std::string_view table, std::string_view encoded_data);
TRecord ClearCachePush();
TRecord HistoryPush(std::string_view login1, std::string_view login2, TDataSet data);

// One record, encoded; shared by every answer that carries it, and so is its deflated form
// (a table pushed to many users is deflated once for all of them).
using TEncodedRecord = net::TEncodedPartRef;
TEncodedRecord EncodeRecord(const TValue& record);

// The command of a push record; none when it is no push record.
std::optional<TPushCommand> PushCommandOf(const TValue& push);

}  // namespace talvenor::store
