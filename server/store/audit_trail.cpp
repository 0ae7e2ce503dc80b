#include "server/store/audit_trail.h"

#include <soci/soci.h>

#include <stdexcept>

#include "server/store/db_pool.h"
#include "server/store/engine_error.h"
#include "server/store/schema.h"
#include "server/store/sql_rows.h"
#include "server/store/store_error_text.h"

namespace talvenor::store {

namespace {

// What each store kind needs to make AUDIT; the creation scripts hold the same text. No
// default: a new store kind must say its own form here.
const char* AuditTableDdl(TDialect d) {
  switch (d) {
    case TDialect::MSSQL:
      return "CREATE TABLE AUDIT (UID INT IDENTITY(1, 1) NOT NULL PRIMARY KEY, "
             "CREATED DATETIME2(3) NOT NULL, ACTOR NVARCHAR(100) NOT NULL, "
             "KIND NVARCHAR(50) NOT NULL, TARGET NVARCHAR(250), DETAILS NVARCHAR(4000), "
             "SECONDS INT NULL)";
    case TDialect::SQLite:
      return "CREATE TABLE AUDIT (UID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
             "CREATED DATETIME NOT NULL, ACTOR VARCHAR(100) NOT NULL, KIND VARCHAR(50) NOT NULL, "
             "TARGET VARCHAR(250), DETAILS VARCHAR(4000), SECONDS INTEGER)";
  }
  throw std::logic_error("no AUDIT table for this store kind");
}
constexpr const char* kAuditIndexDdl = "CREATE INDEX AUDIT_CREATED ON AUDIT (CREATED)";

// The select of at most `limit` rows, newest first, in each store kind's words.
std::string LimitedSelect(TDialect d, const std::string& columns, const std::string& where,
                          size_t limit) {
  const std::string order = " ORDER BY CREATED DESC, UID DESC";
  if (d == TDialect::MSSQL)
    return "SELECT TOP " + std::to_string(limit) + " " + columns + " FROM AUDIT WHERE " + where +
           order;
  return "SELECT " + columns + " FROM AUDIT WHERE " + where + order + " LIMIT " +
         std::to_string(limit);
}

// Cuts at a UTF-8 character boundary.
std::string Capped(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max - 3;  // room for "…"
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "\xE2\x80\xA6";
}

bool KindWordOk(std::string_view kind) {
  for (char ch : kind)
    if (!((ch >= 'a' && ch <= 'z') || ch == '.')) return false;
  return true;
}

}  // namespace

void EnsureAuditTable(soci::session& s) {
  try {
    int n = 0;
    s << "SELECT COUNT(*) FROM AUDIT WHERE UID = 0", soci::into(n);
    return;
  } catch (const soci::soci_error&) {
  }
  const TDialect d = DialectOf(s);
  s << AuditTableDdl(d);
  s << kAuditIndexDdl;
}

void WriteAudit(soci::session& s, const std::vector<TAuditEntry>& entries) {
  if (entries.empty()) return;
  std::string created = TDateTime::Now().ToString();
  std::string actor, kind, target, details;
  int seconds = 0;
  soci::indicator seconds_ind = soci::i_null;
  soci::statement st =
      (s.prepare << "INSERT INTO AUDIT (CREATED, ACTOR, KIND, TARGET, DETAILS, SECONDS) "
                    "VALUES (:c, :a, :k, :t, :d, :s)",
       soci::use(created, "c"), soci::use(actor, "a"), soci::use(kind, "k"),
       soci::use(target, "t"), soci::use(details, "d"), soci::use(seconds, seconds_ind, "s"));
  for (const TAuditEntry& e : entries) {
    actor = Capped(e.Actor, 100);
    kind = e.Kind;
    target = Capped(e.Target, 250);
    details = Capped(e.Details, kAuditDetailsMax);
    seconds = e.Seconds.value_or(0);
    seconds_ind = e.Seconds ? soci::i_ok : soci::i_null;
    st.execute(true);
  }
}

void WriteAudit(soci::session& s, const TAuditEntry& entry) {
  WriteAudit(s, std::vector<TAuditEntry>{entry});
}

TAuditPage ReadAudit(soci::session& s, const TAuditFilter& f) {
  if (!KindWordOk(f.Kind)) throw TEngineError("Неизвестный вид записи журнала: " + f.Kind);
  const TDialect d = DialectOf(s);
  TAuditPage page;
  std::string columns;
  for (const TColumnDef& c : kAuditTable.Columns) {
    page.Rows.Fields.push_back(FieldDefOf(c));
    if (!columns.empty()) columns += ", ";
    columns += SelectExpr(d, c.Kind, c.Name);
  }
  TSqlParams p;
  std::string where = "CREATED >= " + p.AddDateTime(f.Start) + " AND CREATED <= " +
                      p.AddDateTime(f.End);
  if (!f.Actor.empty()) where += " AND ACTOR = " + p.AddText(f.Actor);
  if (!f.Target.empty()) where += " AND TARGET = " + p.AddText(f.Target);
  if (f.Kind.ends_with('.'))
    where += " AND KIND LIKE " + p.AddText(f.Kind + "%");
  else if (!f.Kind.empty())
    where += " AND KIND = " + p.AddText(f.Kind);
  if (f.BasesOnly) where += " AND KIND LIKE 'ib%'";
  // One row more than asked tells whether the answer was cut.
  ReadRows(s, LimitedSelect(d, columns, where, f.Limit + 1), p, page.Rows);
  if (page.Rows.Rows.size() > f.Limit) {
    page.Rows.Rows.resize(f.Limit);
    page.Cut = true;
  }
  return page;
}

int64_t SweepAudit(soci::session& s, TDateTime cut) {
  std::string when = cut.ToString();
  soci::statement st = (s.prepare << "DELETE FROM AUDIT WHERE CREATED < :c", soci::use(when, "c"));
  st.execute(true);
  return st.get_affected_rows();
}

TAuditTrail::TAuditTrail(TDBPool& pool, TStoreLog log) : pool_(pool), log_(std::move(log)) {}

void TAuditTrail::Record(const TAuditEntry& entry) const {
  try {
    RecordOrThrow(entry);
  } catch (const std::exception& e) {
    if (log_) log_("Запись журнала действий не сохранена (" + entry.Kind + "): " + StoreErrorText(e));
  }
}

void TAuditTrail::RecordOrThrow(const TAuditEntry& entry) const {
  TDBConnection c(pool_);
  WriteAudit(*c, entry);
}

TAuditPage TAuditTrail::Read(const TAuditFilter& filter) const {
  TDBConnection c(pool_);
  return ReadAudit(*c, filter);
}

int64_t TAuditTrail::Sweep(int days) const {
  if (days <= 0) return 0;
  TDBConnection c(pool_);
  return SweepAudit(*c, TDateTime::Now().AddDays(-days));
}

}  // namespace talvenor::store
