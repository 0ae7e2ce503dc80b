#include "server/store/write_transaction.h"

#include <soci/soci.h>

#include "server/store/sql_rows.h"

namespace talvenor::store {

TWriteTransaction::TWriteTransaction(soci::session& s)
    : s_(s), sqlite_(DialectOf(s) == TDialect::SQLite) {
  if (sqlite_)
    s_ << "BEGIN IMMEDIATE";
  else
    s_.begin();
}

TWriteTransaction::~TWriteTransaction() {
  if (!open_) return;
  try {
    if (sqlite_)
      s_ << "ROLLBACK";
    else
      s_.rollback();
  } catch (const std::exception&) {
    // The connection is broken; the store drops the transaction with it.
  }
}

void TWriteTransaction::Commit() {
  if (sqlite_)
    s_ << "COMMIT";
  else
    s_.commit();
  open_ = false;
}

}  // namespace talvenor::store
