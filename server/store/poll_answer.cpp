#include "server/store/poll_answer.h"

#include <string>
#include <utility>

#include "common/codec.h"

namespace talvenor::store {

net::TEncodedParts PollAnswer(const TEncodedBatch& batch) {
  net::TEncodedParts parts;
  std::string own;
  EncodeRecordHeader(own, 2);
  EncodeFieldName(own, "data");
  EncodeArrayHeader(own, batch.Records.size());
  for (const TEncodedRecord& r : batch.Records) {
    if (r->Plain().size() < kSharedPartBytes) {
      own += r->Plain();
      continue;
    }
    if (!own.empty()) parts.push_back(net::MakeEncodedPart(std::exchange(own, std::string())));
    parts.push_back(r);
  }
  EncodeFieldName(own, "check");
  EncodeTo(own, TValue(batch.Check));
  parts.push_back(net::MakeEncodedPart(std::move(own)));
  return parts;
}

}  // namespace talvenor::store
