#pragma once
// The answer of a poll ("GetData"): {data: [records], check}, put together from the records
// as they are queued. A table of megabytes is neither decoded nor encoded again, and a large
// record travels as its own part (net/encoded_part.h): the table push that every online
// user receives after an edit is deflated once, by the first answer that deflates it, and
// every other answer reuses that form. Small records and the answer's own framing are
// joined into parts of this answer alone.

#include <cstddef>

#include "net/encoded_part.h"
#include "server/store/push_queue.h"

namespace talvenor::store {

// Records from this size on are parts of their own.
inline constexpr size_t kSharedPartBytes = 16 * 1024;

net::TEncodedParts PollAnswer(const TEncodedBatch& batch);

}  // namespace talvenor::store
