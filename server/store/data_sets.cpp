#include "server/store/data_sets.h"

#include <soci/soci.h>

#include <tuple>

#include "server/store/db_pool.h"
#include "server/store/engine.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"

namespace talvenor::store {

namespace {

// Adds the table's columns to the data set and to the select list, qualified by `alias`.
void AddColumns(TDialect d, const TTableDef& table, std::string_view alias, TDataSet& ds,
                std::string& select) {
  for (const TColumnDef& c : table.Columns) {
    ds.Fields.push_back(FieldDefOf(c));
    if (!select.empty()) select += ", ";
    std::string name(c.Name);
    if (!alias.empty()) name = std::string(alias) + "." + name;
    select += SelectExpr(d, c.Kind, name);
  }
}

// The whole table, ordered.
TDataSet BuildTable(soci::session& s, const TTableDef& table, std::string_view order_by) {
  TDataSet ds;
  std::string select;
  AddColumns(DialectOf(s), table, "", ds, select);
  TSqlParams none;
  ReadRows(s,
           "SELECT " + select + " FROM " + std::string(table.Name) + " ORDER BY " +
               std::string(order_by),
           none, ds);
  return ds;
}

template <class F>
TDataSet OnPool(TDBPool& pool, F build) {
  TDBConnection c(pool);
  return build(*c);
}

}  // namespace

TDataSet BuildOwnBases(soci::session& s, int32_t uid) {
  const TDialect d = DialectOf(s);
  TDataSet ds;
  std::string select;
  AddColumns(d, kUsersBasesTable, "UB", ds, select);
  AddColumns(d, kBasesTable, "B", ds, select);
  TSqlParams params;
  const std::string p_uid = params.AddInteger(uid);
  ReadRows(s,
           "SELECT " + select +
               " FROM USERS_BASES UB JOIN BASES B ON B.UID = UB.BASE_UID WHERE UB.USER_UID = " +
               p_uid + " AND B.SHOWING = 1 ORDER BY UB.PATH, B.CAPTION",
           params, ds);
  return ds;
}

TDataSet BuildUsers(soci::session& s) {
  TDataSet ds;
  std::string select;
  for (const TColumnDef& c : kUsersTable.Columns) {
    ds.Fields.push_back(FieldDefOf(c));
    if (!select.empty()) select += ", ";
    // The stored password never leaves the server, not even hashed.
    select += c.Name == "PASS" ? std::string("''") : SelectExpr(DialectOf(s), c.Kind, c.Name);
  }
  TSqlParams none;
  ReadRows(s, "SELECT " + select + " FROM USERS ORDER BY LOGIN", none, ds);
  return ds;
}

TDataSet BuildUserFolders(soci::session& s) {
  return BuildTable(s, kGroupsUsersTable, "CAPTION");
}

TDataSet BuildBases(soci::session& s) {
  return BuildTable(s, kBasesTable, "PID, CAPTION");
}

TDataSet BuildBaseFolders(soci::session& s) {
  return BuildTable(s, kGroupsBasesTable, "CAPTION");
}

TDataSet BuildAssignments(soci::session& s) {
  return BuildTable(s, kUsersBasesTable, "PKEY");
}

TDataSet BuildOwnBases(TDBPool& pool, int32_t uid) {
  return OnPool(pool, [uid](soci::session& s) { return BuildOwnBases(s, uid); });
}
TDataSet BuildUsers(TDBPool& pool) {
  return OnPool(pool, [](soci::session& s) { return BuildUsers(s); });
}
TDataSet BuildUserFolders(TDBPool& pool) {
  return OnPool(pool, [](soci::session& s) { return BuildUserFolders(s); });
}
TDataSet BuildBases(TDBPool& pool) {
  return OnPool(pool, [](soci::session& s) { return BuildBases(s); });
}
TDataSet BuildBaseFolders(TDBPool& pool) {
  return OnPool(pool, [](soci::session& s) { return BuildBaseFolders(s); });
}
TDataSet BuildAssignments(TDBPool& pool) {
  return OnPool(pool, [](soci::session& s) { return BuildAssignments(s); });
}

TDataSet BuildHistory(soci::session& s, int32_t uid1, const int32_t* uid2, TDateTime start,
                      TDateTime end) {
  const TDialect d = DialectOf(s);
  TDataSet ds;
  std::string select;
  AddColumns(d, kMessagesTable, "M", ds, select);
  const TColumnDef* login = FindColumn(kUsersTable, "LOGIN");
  const TColumnDef* caption = FindColumn(kUsersTable, "CAPTION");
  for (const auto& [name, column, expr] :
       {std::tuple{"login_sender", login, "S.LOGIN"},
        std::tuple{"caption_sender", caption, "S.CAPTION"},
        std::tuple{"login_to", login, "T.LOGIN"}, std::tuple{"caption_to", caption, "T.CAPTION"}}) {
    ds.AddField(name, column->Kind, column->Size, false);
    select += std::string(", ") + expr;
  }

  TSqlParams params;
  std::string where;
  const std::string p1 = params.AddInteger(uid1);
  if (uid2) {
    const std::string p2 = params.AddInteger(*uid2);
    const std::string p1b = params.AddInteger(uid1);
    const std::string p2b = params.AddInteger(*uid2);
    where = "((M.SENDER_UID = " + p1 + " AND M.TO_UID = " + p2 + ") OR (M.SENDER_UID = " + p2b +
            " AND M.TO_UID = " + p1b + "))";
  } else {
    const std::string p1b = params.AddInteger(uid1);
    where = "(M.SENDER_UID = " + p1 + " OR M.TO_UID = " + p1b + ")";
  }
  if (start != NoDateRangeMark()) {
    const std::string ps = params.AddDateTime(start);
    const std::string pe = params.AddDateTime(end);
    where += " AND M.CREATED >= " + ps + " AND M.CREATED <= " + pe;
  }
  ReadRows(s,
           "SELECT " + select +
               " FROM MESSAGES M LEFT JOIN USERS S ON S.UID = M.SENDER_UID"
               " LEFT JOIN USERS T ON T.UID = M.TO_UID WHERE " +
               where + " ORDER BY M.UID",
           params, ds);
  return ds;
}

void InstallLoginDataSets(TEngine& engine) {
  TEncodedTables& tables = engine.Tables();
  engine.SignIn().SetLoginDataSets(
      [&tables](soci::session& s, const TUserCacheRecord& user, TLoginAnswer& result) {
        const bool admin = user.RoleAdminUsers || user.RoleAdminBases;
        // The user's own IBs are the user's alone; the other tables are the same for all
        // who get them, kept encoded until they change.
        if (user.Role1C) result.Fields().Set("1c", BuildOwnBases(s, user.UID));
        const auto add = [&](const char* name, TSharedTable table) {
          result.AddTable(name, tables.Get(table, &s));
        };
        if (user.RoleChat || admin) {
          add("users", TSharedTable::Users);
          add("gusers", TSharedTable::UserFolders);
        }
        if (admin) {
          add("bases", TSharedTable::Bases);
          add("gbases", TSharedTable::BaseFolders);
          add("usersbases", TSharedTable::Assignments);
        }
      });
}

}  // namespace talvenor::store
