#pragma once
// Copying a whole store into a new one of any kind (SQLite, MS SQL, PostgreSQL): every
// table, row for row, with its ids, dates, password hashes and message bytes as they are.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::store {

class TDBPool;

struct TCopiedTable {
  std::string Name;
  int64_t Rows = 0;
};

// Called after each batch of rows: the table and the rows of it copied so far.
using TCopyProgress = std::function<void(std::string_view table, int64_t rows)>;

// Makes the target's tables (it must not exist yet, see TDBPool::OpenNewStore) and copies
// every table of `source` into it, in one transaction on the target and one snapshot of the
// source where the source's kind gives one; checks the counts of both before the commit.
// The source is only read. On failure it throws, and a PostgreSQL or SQLite target is left
// as it was before (an SQLite file made here is removed); an MS SQL database made here stays,
// empty.
std::vector<TCopiedTable> CopyStore(TDBPool& source, TDBPool& target,
                                    const TCopyProgress& progress = {});

}  // namespace talvenor::store
