#pragma once
// A part of an encoded result that many answers may share (a table every administrator
// receives, say): its plain bytes, and its deflated form made by the first answer that
// deflates it and reused by every later one. Parts are joined into one body by the function
// module (TCallContext::SetEncodedResult); each is deflated on its own, so that a shared part
// costs its deflation once however many answers carry it.
//
// Thread use: immutable apart from the deflated form, which is made once under its own flag;
// share it by TEncodedPartRef between threads freely.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/compression.h"

namespace talvenor::net {

class TEncodedPart {
 public:
  explicit TEncodedPart(std::string plain) : plain_(std::move(plain)) {}
  TEncodedPart(const TEncodedPart&) = delete;
  TEncodedPart& operator=(const TEncodedPart&) = delete;

  const std::string& Plain() const { return plain_; }
  // Deflated at `level` by the first caller; later callers get that form whatever level they
  // ask for. A zlib failure throws TCompressionError (and the next caller tries again).
  const TDeflatedPart& Deflated(int level) const;

 private:
  const std::string plain_;
  mutable std::once_flag once_;
  mutable TDeflatedPart deflated_;
};

using TEncodedPartRef = std::shared_ptr<const TEncodedPart>;
using TEncodedParts = std::vector<TEncodedPartRef>;

inline TEncodedPartRef MakeEncodedPart(std::string plain) {
  return std::make_shared<const TEncodedPart>(std::move(plain));
}

}  // namespace talvenor::net
