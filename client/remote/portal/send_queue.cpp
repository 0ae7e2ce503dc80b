#include "client/remote/portal/send_queue.h"

#include "client/remote/portal/packed_message.h"
#include "common/text.h"

namespace talvenor::remote {

void TSendQueue::Send(bool group, const std::string& target, TFunction message) {
  const TStoredRow::TKind kind = group ? TStoredRow::TKind::ToGroup : TStoredRow::TKind::ToUser;
  if (!rows_.empty() && rows_.back().Kind == kind && SameText(rows_.back().Target, target)) {
    rows_.back().Messages.emplace_back(std::move(message));
    return;
  }
  TStoredRow row;
  row.Kind = kind;
  row.Target = target;
  row.Messages.emplace_back(std::move(message));
  rows_.push_back(std::move(row));
}

void TSendQueue::Membership(TStoredRow::TKind kind, const std::string& group,
                            const std::string& user) {
  TStoredRow row;
  row.Kind = kind;
  row.Target = group;
  row.User = user;
  rows_.push_back(std::move(row));
}

std::vector<TStoredRow> TSendQueue::Take() {
  std::vector<TStoredRow> out = std::move(rows_);
  rows_.clear();
  return out;
}

TDataSet BuildPutRows(std::vector<TStoredRow> rows, int level) {
  TDataSet ds;
  enum { kTo, kFn, kD, kS, kU, kUf, kT, kUser };
  ds.AddField("to", TValueKind::Text);
  ds.AddField("fn", TValueKind::Text);
  ds.AddField("d", TValueKind::String);
  ds.AddField("s", TValueKind::Text);
  ds.AddField("u", TValueKind::Text);
  ds.AddField("uf", TValueKind::Text);
  ds.AddField("t", TValueKind::Text);
  ds.AddField("user", TValueKind::Text);
  ds.Rows.reserve(rows.size());
  for (TStoredRow& r : rows) {
    TRow row(ds.Fields.size());
    using K = TStoredRow::TKind;
    switch (r.Kind) {
      case K::ToUser:
      case K::ToGroup: {
        row[r.Kind == K::ToUser ? kTo : kFn] = r.Target;
        // One message travels as itself, several as an array.
        const TValue messages =
            r.Messages.size() == 1 ? std::move(r.Messages.front()) : TValue(std::move(r.Messages));
        row[kD] = TValue::String(PackMessages(messages, level));
        break;
      }
      case K::AddMember: row[kS] = r.Target, row[kUser] = r.User; break;
      case K::RemoveMember: row[kU] = r.Target, row[kUser] = r.User; break;
      case K::Disband: row[kUf] = r.Target; break;
      case K::Leave: row[kT] = r.Target, row[kUser] = r.User; break;
    }
    ds.Rows.push_back(std::move(row));
  }
  return ds;
}

}  // namespace talvenor::remote
