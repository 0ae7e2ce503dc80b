#include "server/store/messages.h"

#include <soci/soci.h>

#include <algorithm>

#include "common/text.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/push_records.h"
#include "server/store/sql_rows.h"
#include "server/store/store_error_text.h"

namespace talvenor::store {

void StoreMessage(TEngine& engine, std::string_view sender, std::string_view recipient,
                  TDateTime sent, std::string_view text) {
  // A message the client sent without its time (or with the zero date) is dated by the
  // server, so that it never lands in the store, the history and the push as 1899-12-30.
  if (sent.IsZero()) sent = TDateTime::Now();
  try {
    const int32_t sender_uid = engine.Users().UIDOf(sender);
    const int32_t to_uid = engine.Users().UIDOf(recipient);
    {
      TDBConnection c(engine.Pool());
      const TDialect d = DialectOf(*c);
      TSqlParams p;
      const std::string created = p.AddDateTime(sent);
      const std::string from = p.AddInteger(sender_uid);
      const std::string to = p.AddInteger(to_uid);
      const std::string bytes = BytesParamExpr(d, p.AddBytes(d, std::string(text)));
      soci::statement st(*c);
      st.alloc();
      st.prepare("INSERT INTO MESSAGES (CREATED, SENDER_UID, TO_UID, TEXT) VALUES (" + created +
                 ", " + from + ", " + to + ", " + bytes + ")");
      p.BindTo(st);
      st.define_and_bind();
      st.execute(true);
    }
    // A recipient the server does not know has no queue: the message stays in the store
    // (TO_UID -1, as history shows it) and reaches nobody.
    if (to_uid < 0)
      engine.Log("Сообщение от \"" + std::string(sender) + "\" для неизвестного пользователя \"" +
                 std::string(recipient) + "\" сохранено в базе, но не будет доставлено");
    else
      engine.Pushes().Push(recipient, ChatPush(sender, text, sent));
  } catch (const std::exception& e) {
    engine.Log("Сообщение не сохранено: " + StoreErrorText(e));
    throw TEngineError("Ошибка отправки сообщения пользователю \"" + std::string(recipient) +
                       "\"!");
  }
}

void SendHistory(TEngine& engine, std::string_view requester, std::string_view login1,
                 std::string_view login2, TDateTime start, TDateTime end) {
  const int32_t uid1 = engine.Users().UIDOf(login1);
  const int32_t uid2 = login2.empty() ? -1 : engine.Users().UIDOf(login2);
  TDataSet data;
  {
    TDBConnection c(engine.Pool());
    data = BuildHistory(*c, uid1, login2.empty() ? nullptr : &uid2, start, end);
  }
  engine.Pushes().Push(requester, HistoryPush(login1, login2, std::move(data)));
}

void SpreadStatus(TEngine& engine, std::string_view login, int32_t status) {
  engine.Online().SetStatus(login, status);
}

void ListUsers(const TEngine& engine, std::string_view server_version, TRecord& result) {
  std::vector<TUserCacheRecord> shown, hidden;
  for (TUserCacheRecord& u : engine.Users().All())
    (u.Showing ? shown : hidden).push_back(std::move(u));
  std::stable_sort(shown.begin(), shown.end(),
                   [](const auto& a, const auto& b) { return a.LoginUpper < b.LoginUpper; });
  const auto lines = [](const std::vector<TUserCacheRecord>& list) {
    std::string out;
    for (const TUserCacheRecord& u : list) out += u.Login + "\r\n";
    return out;
  };
  result.Set("users", lines(shown));
  result.Set("hidden", lines(hidden));
  result.Set("ver", TValue::String(std::string(server_version)));
  result.Set("autoreg", engine.Options().AutoRegUsers);
}

}  // namespace talvenor::store
