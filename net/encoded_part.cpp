#include "net/encoded_part.h"

namespace talvenor::net {

const TDeflatedPart& TEncodedPart::Deflated(int level) const {
  std::call_once(once_, [&] { deflated_ = DeflatePart(plain_, level); });
  return deflated_;
}

}  // namespace talvenor::net
