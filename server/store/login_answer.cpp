#include "server/store/login_answer.h"

#include "common/codec.h"

namespace talvenor::store {

void TLoginAnswer::AddTable(std::string name, net::TEncodedPartRef encoded) {
  tables_.emplace_back(std::move(name), std::move(encoded));
}

net::TEncodedParts TLoginAnswer::Parts() const {
  net::TEncodedParts parts;
  parts.reserve(2 * tables_.size() + 1);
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
    parts.push_back(table);
  }
  if (tables_.empty()) parts.push_back(net::MakeEncodedPart(std::move(own)));
  return parts;
}

TRecord TLoginAnswer::Decoded() const {
  TRecord r = fields_;
  for (const auto& [name, table] : tables_) r.Append(name, Decode(table->Plain()));
  return r;
}

}  // namespace talvenor::store
