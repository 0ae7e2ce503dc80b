#include "server/host/ping_store.h"

#include <soci/soci.h>

#include "server/host/engine_provider.h"
#include "server/host/ping_db.h"
#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/table_changes.h"

namespace talvenor {

namespace {

void BuildHostList(store::TDBPool& pool, TPingHostList& list) {
  store::TDBConnection c(pool);
  soci::rowset<soci::row> rows = (c->prepare << "SELECT UID, TYPE, COMMANDLINE, P1C_FILE_DB, "
                                                "P1C_8_SERVER, P1C_80_81_TYPE, P1C_82_TYPE, "
                                                "P1C_83_TYPE, SHOWING FROM BASES "
                                                "WHERE AUTO_HIDE = 1 ORDER BY UID");
  auto text = [](const soci::row& r, size_t i) {
    return r.get_indicator(i) == soci::i_null ? std::string() : r.get<std::string>(i);
  };
  auto number = [](const soci::row& r, size_t i) -> int32_t {
    if (r.get_indicator(i) == soci::i_null) return 0;
    switch (r.get_properties(i).get_data_type()) {
      case soci::dt_integer: return r.get<int>(i);
      case soci::dt_long_long: return static_cast<int32_t>(r.get<long long>(i));
      case soci::dt_unsigned_long_long: return static_cast<int32_t>(r.get<unsigned long long>(i));
      case soci::dt_double: return static_cast<int32_t>(r.get<double>(i));
      default: return std::stoi(r.get<std::string>(i));
    }
  };
  for (const soci::row& r : rows) {
    TBaseLocation b;
    b.UID = number(r, 0);
    b.TYPE = number(r, 1);
    b.COMMANDLINE = text(r, 2);
    b.P1C_FILE_DB = text(r, 3);
    b.P1C_8_SERVER = text(r, 4);
    b.P1C_80_81_TYPE = number(r, 5);
    b.P1C_82_TYPE = number(r, 6);
    b.P1C_83_TYPE = number(r, 7);
    b.SHOWING = number(r, 8) != 0;
    AddToHostList(list, b);
  }
}

}  // namespace

std::unique_ptr<TPingDB> MakePing(store::TDBPool& pool, TEngine_Provider& provider) {
  return std::make_unique<TPingDB>([&pool](TPingHostList& list) { BuildHostList(pool, list); },
                                   [&provider](const std::vector<int32_t>& uids, bool showing) {
                                     auto engine = provider.Engine();
                                     if (!engine) return;
                                     TArray list;
                                     for (int32_t uid : uids) list.emplace_back(uid);
                                     // No caller: every online user with the rights gets the new
                                     // tables.
                                     store::TTableChanges(*engine).SetBasesShowing("", showing,
                                                                                   list);
                                   },
                                   std::make_unique<TIcmpPinger>());
}

}  // namespace talvenor
