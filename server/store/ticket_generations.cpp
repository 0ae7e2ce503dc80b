#include "server/store/ticket_generations.h"

#include <soci/soci.h>

#include <string_view>

namespace talvenor::store {

void EnsureTicketGenerations(soci::session& s) {
  // Plain SQL that every store kind understands, as the creation scripts have it.
  try {
    int n = 0;
    s << "SELECT COUNT(*) FROM TICKET_GENS", soci::into(n);
    return;
  } catch (const soci::soci_error&) {
  }
  s << "CREATE TABLE TICKET_GENS (UID INTEGER NOT NULL PRIMARY KEY, GEN INTEGER NOT NULL)";
}

int64_t TicketGeneration(soci::session& s, int32_t uid) {
  int gen = 0;
  soci::indicator ind = soci::i_null;
  s << "SELECT GEN FROM TICKET_GENS WHERE UID = :uid", soci::use(uid, "uid"), soci::into(gen, ind);
  return s.got_data() && ind == soci::i_ok ? gen : 0;
}

void RaiseTicketGeneration(soci::session& s, int32_t uid) {
  soci::statement up = (s.prepare << "UPDATE TICKET_GENS SET GEN = GEN + 1 WHERE UID = :uid",
                        soci::use(uid, "uid"));
  up.execute(true);
  if (up.get_affected_rows() > 0) return;
  s << "INSERT INTO TICKET_GENS (UID, GEN) VALUES (:uid, 1)", soci::use(uid, "uid");
}

std::vector<int32_t> UsersWhoseTicketsEnd(const TDataSet& changes) {
  const int uid_field = changes.FieldIndex("UID");
  if (uid_field < 0) return {};
  std::vector<int> watched;
  for (std::string_view name : {"LOGIN", "PASS", "ROLE_1C", "ROLE_CHAT", "ROLE_ADMIN_USERS",
                                "ROLE_ADMIN_BASES"})
    if (const int f = changes.FieldIndex(name); f >= 0) watched.push_back(f);
  std::vector<int32_t> out;
  for (const TChange& ch : changes.Changes) {
    if (ch.Kind != TChangeKind::Update) continue;
    const auto uid_at = static_cast<size_t>(uid_field);
    if (uid_at >= ch.OldRow.size() || ch.OldRow[uid_at].Kind() != TValueKind::Integer) continue;
    for (int f : watched) {
      const auto at = static_cast<size_t>(f);
      const bool differs = at >= ch.OldRow.size() || at >= ch.NewRow.size() ||
                           !(ch.OldRow[at] == ch.NewRow[at]);
      if (differs) {
        out.push_back(ch.OldRow[uid_at].AsInteger());
        break;
      }
    }
  }
  return out;
}

}  // namespace talvenor::store
