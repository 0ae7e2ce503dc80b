#pragma once
// The kinds of push record a "GetData" answer carries in its "data" array, each a record
// with the Integer field "CMD" and the fields of its kind. The numbers travel on the wire
// and are stored in the queue files, so they never change.

#include <cstdint>

namespace talvenor {

enum class TPushCommand : int32_t {
  Online = 0,        // "login": a user came online
  Offline = 1,       // "logout": a user's first session ended
  Chat = 2,          // "from", "text", "dt": a chat message
  Status = 3,        // "status", "login": a presence change
  Relogin = 4,       // "sid": the user signed in again elsewhere
  Table = 5,         // "table", "data": the whole current table for the recipient
  ClearCache = 6,    // no fields: clear the local 1C caches
  History = 7,       // "login1", "login2", "data": the answer to a history request
};

// Field names of push records.
inline constexpr const char* kPushCmd = "CMD";

inline constexpr int32_t PushCode(TPushCommand c) { return static_cast<int32_t>(c); }

}  // namespace talvenor
