#include "server/store/login_answer.h"

#include "common/codec.h"

namespace talvenor::store {

void TLoginAnswer::AddTable(std::string name, net::TEncodedParts encoded) {
  tables_.emplace_back(std::move(name), std::move(encoded));
}

net::TEncodedParts TLoginAnswer::Parts() const {
  net::TEncodedParts parts;
  size_t count = 1;
  for (const auto& t : tables_) count += t.second.size() + 1;
  parts.reserve(count);
  // Each table's name goes with the bytes before it, so the user's own bytes make as few
  // parts as there are tables.
  std::string own;
  EncodeRecordHeader(own, fields_.size() + tables_.size());
  for (const TField& f : fields_) {
    EncodeFieldName(own, f.Name);
    EncodeTo(own, f.Value);
  }
  for (const auto& [name, table] : tables_) {
    EncodeFieldName(own, name);
    parts.push_back(net::MakeEncodedPart(std::move(own)));
    own.clear();
    parts.insert(parts.end(), table.begin(), table.end());
  }
  if (tables_.empty()) parts.push_back(net::MakeEncodedPart(std::move(own)));
  return parts;
}

TRecord TLoginAnswer::Decoded() const {
  TRecord r = fields_;
  for (const auto& [name, table] : tables_) {
    std::string bytes;
    for (const net::TEncodedPartRef& p : table) bytes += p->Plain();
    r.Append(name, Decode(bytes));
  }
  return r;
}

}  // namespace talvenor::store
