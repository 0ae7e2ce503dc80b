#pragma once
// The audit trail: who changed what, who watched or drove whose desktop, who moved which
// files, kept in the table AUDIT. A change writes its rows inside its own transaction, so a
// change that is refused or rolled back leaves none; nothing but the retention sweep ever
// deletes a row and nothing changes one. CREATED is the server's clock at the write.
// The kinds are the words of audit_kinds.h.
//
//   TDBConnection c(pool);
//   TWriteTransaction tr(*c);
//   ... the change ...
//   WriteAudit(*c, {actor, audit::kUserUpdate, login, details});
//   tr.Commit();

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/value.h"
#include "server/store/store_log.h"

namespace soci {
class session;
}

namespace talvenor::store {

class TDBPool;

struct TAuditEntry {
  std::string Actor;   // login
  std::string Kind;    // a word of audit_kinds.h
  std::string Target;  // login, IB or folder as named at the time
  std::string Details;
  std::optional<int32_t> Seconds = std::nullopt;  // sessions and transfers
};

// A "GetAudit" answer holds at most this many rows.
inline constexpr size_t kAuditRowLimit = 10000;
// DETAILS longer than this is cut (at a character boundary) and ends with "…".
inline constexpr size_t kAuditDetailsMax = 4000;

struct TAuditFilter {
  TDateTime Start, End;  // CREATED from Start to End, both included
  std::string Actor, Target;  // exact; empty: any
  // Exact, or every kind of a group when it ends with "." ("file."); empty: any.
  std::string Kind;
  bool BasesOnly = false;  // only the kinds about IBs and IB folders
  size_t Limit = kAuditRowLimit;
};

struct TAuditPage {
  TDataSet Rows;  // UID, CREATED, ACTOR, KIND, TARGET, DETAILS, SECONDS; newest first
  bool Cut = false;  // more rows matched than Limit
};

// Makes AUDIT in a store made before it existed.
void EnsureAuditTable(soci::session& s);

// Inside the caller's transaction; the statement is prepared once for all entries.
void WriteAudit(soci::session& s, const std::vector<TAuditEntry>& entries);
void WriteAudit(soci::session& s, const TAuditEntry& entry);

// Throws TEngineError for a kind filter that is no word of the list's form.
TAuditPage ReadAudit(soci::session& s, const TAuditFilter& filter);

// Deletes the rows created before `cut`; returns how many.
int64_t SweepAudit(soci::session& s, TDateTime cut);

// Writes rows that belong to no store change (a read, a session, a refused sign-in) on a
// pooled connection of their own. A failure goes to the log and is not thrown: the event
// has happened whether or not the store could take its row.
class TAuditTrail {
 public:
  TAuditTrail(TDBPool& pool, TStoreLog log);
  void Record(const TAuditEntry& entry) const;
  // The same, but a failure throws: for an event that must not happen without its row.
  void RecordOrThrow(const TAuditEntry& entry) const;
  TAuditPage Read(const TAuditFilter& filter) const;
  // Deletes the rows older than `days` days before now; 0 or less keeps everything.
  int64_t Sweep(int days) const;

 private:
  TDBPool& pool_;
  const TStoreLog log_;
};

}  // namespace talvenor::store
