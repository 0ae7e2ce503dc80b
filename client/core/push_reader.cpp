#include "client/core/push_reader.h"

#include "common/push_command.h"

namespace talvenor::client {

namespace {

TDataSet TakeDataSet(TRecord& r, std::string_view name) {
  TValue* v = r.Find(name);
  if (!v) throw TValueError("no data set");
  return std::move(v->AsDataSet());
}

void ReadOne(TRecord& r, IPushTarget& target) {
  const TValue* cmd = r.Find(kPushCmd);
  if (!cmd) return;
  switch (static_cast<TPushCommand>(cmd->AsInteger())) {
    case TPushCommand::Online: return target.OnOnline(r.Get("login").AsText());
    case TPushCommand::Offline: return target.OnOffline(r.Get("logout").AsText());
    case TPushCommand::Chat:
      return target.OnChat(r.Get("from").AsText(), r.Get("text").AsText(),
                           r.Get("dt").AsDateTime());
    case TPushCommand::Status:
      return target.OnStatus(r.Get("login").AsText(), r.Get("status").AsInteger());
    case TPushCommand::Relogin: return target.OnRelogin(r.Get("sid").AsText());
    case TPushCommand::Table: {
      const auto table = TableByPushName(r.Get("table").AsText());
      if (!table) return;
      return target.OnTable(*table, TakeDataSet(r, "data"));
    }
    case TPushCommand::ClearCache: return target.OnClearCache();
    case TPushCommand::History:
      return target.OnHistory(r.Get("login1").AsText(), r.Get("login2").AsText(),
                              TakeDataSet(r, "data"));
  }
  // Any other number: skipped.
}

}  // namespace

void ReadPushes(TArray batch, IPushTarget& target) {
  for (TValue& v : batch) {
    if (v.Kind() != TValueKind::Record) continue;
    try {
      ReadOne(v.AsRecord(), target);
    } catch (const TValueError&) {
      // A field of the wrong kind: this record is skipped, the batch goes on.
    }
  }
}

}  // namespace talvenor::client
