#include "client/remote/portal/packed_message.h"

#include "client/remote/portal/portal_types.h"

#include "common/codec.h"
#include "net/compression.h"

namespace talvenor::remote {

int ZlibLevel(TPCompressLevel level) {
  switch (level) {
    case TPCompressLevel::ptCompMax: return 9;
    case TPCompressLevel::ptCompFast: return 1;
    case TPCompressLevel::ptCompOff: return 0;
    default: return -1;
  }
}

std::string PackMessages(const TValue& messages, int level) {
  return net::Deflate(Encode(messages), level);
}

std::vector<TFunction> UnpackMessages(std::string_view packed, size_t max_bytes) {
  TValue v;
  try {
    const std::string raw = net::Inflate(packed, max_bytes);
    TDecodeLimits limits;
    limits.MaxBytes = raw.size();
    v = Decode(raw, limits);
  } catch (const std::exception& e) {
    throw TPackError(std::string("Malformed message: ") + e.what());
  }
  std::vector<TFunction> out;
  if (v.Kind() == TValueKind::Function) {
    out.push_back(std::move(v.AsFunction()));
  } else if (v.Kind() == TValueKind::Array) {
    for (TValue& item : v.AsArray())
      if (item.Kind() == TValueKind::Function) out.push_back(std::move(item.AsFunction()));
  } else {
    throw TPackError("Malformed message: not a function record");
  }
  return out;
}

}  // namespace talvenor::remote
