#pragma once
// A login result whose large tables stay encoded: the user's own fields first (rights,
// session, own IBs), then the shared tables by name, each an encoded part that many login
// results and table pushes share. Parts() is the result as it goes out; Decoded() the same
// value for callers that look into it.

#include <string>
#include <utility>
#include <vector>

#include "common/value.h"
#include "net/encoded_part.h"

namespace talvenor::store {

class TLoginAnswer {
 public:
  TRecord& Fields() { return fields_; }
  const TRecord& Fields() const { return fields_; }
  // Comes after every field and the tables added before it.
  void AddTable(std::string name, net::TEncodedParts encoded);

  // The encoded record: the fields, then the tables in the order added.
  net::TEncodedParts Parts() const;
  TRecord Decoded() const;

 private:
  TRecord fields_;
  std::vector<std::pair<std::string, net::TEncodedParts>> tables_;
};

}  // namespace talvenor::store
