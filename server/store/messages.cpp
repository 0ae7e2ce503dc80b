#include "server/store/messages.h"

#include <soci/soci.h>

#include <algorithm>

#include "common/codec.h"
#include "common/text.h"
#include "server/store/data_sets.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/sql_rows.h"
#include "server/store/table_push.h"

namespace talvenor::store {

void StoreMessage(TEngine& engine, std::string_view sender, std::string_view recipient,
                  TDateTime sent, std::string_view text) {
  try {
    const int32_t sender_uid = engine.UIDOfLogin(sender);
    const int32_t to_uid = engine.UIDOfLogin(recipient);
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
    engine.Push(
        recipient,
        TRecord{
            {"CMD", 2}, {"from", std::string(sender)}, {"text", std::string(text)}, {"dt", sent}});
  } catch (const std::exception& e) {
    engine.Log("Сообщение не сохранено: " + std::string(e.what()));
    throw TEngineError("Ошибка отправки сообщения пользователю \"" + std::string(recipient) +
                       "\"!");
  }
}

void SendHistory(TEngine& engine, std::string_view requester, std::string_view login1,
                 std::string_view login2, TDateTime start, TDateTime end) {
  const int32_t uid1 = engine.UIDOfLogin(login1);
  const int32_t uid2 = login2.empty() ? -1 : engine.UIDOfLogin(login2);
  TDataSet data;
  {
    TDBConnection c(engine.Pool());
    data = BuildHistory(*c, uid1, login2.empty() ? nullptr : &uid2, start, end);
  }
  TRecord push;  // appended rather than listed: a braced list would copy the data set
  push.Reserve(4);
  push.Append("CMD", 7);
  push.Append("login1", std::string(login1));
  push.Append("login2", std::string(login2));
  push.Append("data", std::move(data));
  engine.Push(requester, push);
}

void SpreadStatus(TEngine& engine, std::string_view login, int32_t status) {
  const std::string upper = UpperCase(login);
  const std::string record =
      Encode(TRecord{{"CMD", 3}, {"status", status}, {"login", std::string(login)}});
  for (const TUserCacheRecord& u : OnlineUsers(engine))
    if (u.LoginUpper != upper) engine.PushEncoded(u.Login, record);
}

void ListUsers(const TEngine& engine, std::string_view server_version, TRecord& result) {
  std::vector<TUserCacheRecord> shown, hidden;
  for (TUserCacheRecord& u : engine.Users()) (u.Showing ? shown : hidden).push_back(std::move(u));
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
