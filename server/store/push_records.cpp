#include "server/store/push_records.h"

#include <string>

#include "common/codec.h"

namespace talvenor::store {

namespace {

TRecord Push(TPushCommand c, size_t fields) {
  TRecord r;
  r.Reserve(fields + 1);
  r.Append(kPushCmd, PushCode(c));
  return r;
}

}  // namespace

TEncodedRecord EncodeRecord(const TValue& record) {
  return net::MakeEncodedPart(Encode(record));
}

TRecord OnlinePush(std::string_view login) {
  TRecord r = Push(TPushCommand::Online, 1);
  r.Append("login", std::string(login));
  return r;
}

TRecord OfflinePush(std::string_view login) {
  TRecord r = Push(TPushCommand::Offline, 1);
  r.Append("logout", std::string(login));
  return r;
}

TRecord ChatPush(std::string_view from, std::string_view text, TDateTime sent) {
  TRecord r = Push(TPushCommand::Chat, 3);
  r.Append("from", std::string(from));
  r.Append("text", std::string(text));
  r.Append("dt", sent);
  return r;
}

TRecord StatusPush(int32_t status, std::string_view login) {
  TRecord r = Push(TPushCommand::Status, 2);
  r.Append("status", status);
  r.Append("login", std::string(login));
  return r;
}

TRecord ReloginPush(std::string_view session_id) {
  TRecord r = Push(TPushCommand::Relogin, 1);
  r.Append("sid", TValue::String(std::string(session_id)));
  return r;
}

TRecord TablePush(std::string_view table, TDataSet data) {
  TRecord r = Push(TPushCommand::Table, 2);
  r.Append("table", std::string(table));
  r.Append("data", std::move(data));
  return r;
}

std::string EncodedTablePush(std::string_view table, std::string_view encoded_data) {
  const TRecord head = TablePush(table, TDataSet());
  std::string out;
  out.reserve(encoded_data.size() + 64);
  EncodeRecordHeader(out, head.size());
  for (const TField& f : head) {
    EncodeFieldName(out, f.Name);
    if (f.Name == "data")
      out += encoded_data;
    else
      EncodeTo(out, f.Value);
  }
  return out;
}

TRecord ClearCachePush() {
  return Push(TPushCommand::ClearCache, 0);
}

TRecord HistoryPush(std::string_view login1, std::string_view login2, TDataSet data) {
  TRecord r = Push(TPushCommand::History, 3);
  r.Append("login1", std::string(login1));
  r.Append("login2", std::string(login2));
  r.Append("data", std::move(data));
  return r;
}

std::optional<TPushCommand> PushCommandOf(const TValue& push) {
  if (push.Kind() != TValueKind::Record) return std::nullopt;
  const TValue* cmd = push.AsRecord().Find(kPushCmd);
  if (!cmd || cmd->Kind() != TValueKind::Integer) return std::nullopt;
  const int32_t code = cmd->AsInteger();
  if (code < PushCode(TPushCommand::Online) || code > PushCode(TPushCommand::History))
    return std::nullopt;
  return static_cast<TPushCommand>(code);
}

}  // namespace talvenor::store
