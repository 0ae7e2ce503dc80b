#pragma once
// The tables that every administrator receives (users, user folders, IBs, IB folders and
// assignments), each kept encoded as the store has it now: built and encoded once after each
// change (and deflated once, see net/encoded_part.h), then handed to every login result and
// every table push until the next change. Whoever writes one of these tables calls Changed
// once the write is committed. Nothing is kept across a restart: the first use after a start
// reads the store.
//
// Thread use: any method from any thread. A table is built by one caller at a time (the
// others wait for that build) without the state lock. A change while a table is built keeps
// that build from being kept; its caller still gets it, as new as the store was when it was
// read, which is what a build without the cache gives too.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/value.h"
#include "net/encoded_part.h"

namespace soci {
class session;
}

namespace talvenor::store {

class TDBPool;

enum class TSharedTable { Users, UserFolders, Bases, BaseFolders, Assignments };

// The table's name in the store: USERS, GROUPS_USERS, BASES, GROUPS_BASES, USERS_BASES.
std::string_view SharedTableName(TSharedTable table);

class TEncodedTables {
 public:
  explicit TEncodedTables(TDBPool& pool);
  TEncodedTables(const TEncodedTables&) = delete;
  TEncodedTables& operator=(const TEncodedTables&) = delete;

  // The table's data set as its builder in data_sets.h makes it, encoded as a value in parts
  // (one after another they are the value). Built on `s` when given, otherwise on a
  // connection of the pool. A store failure throws.
  net::TEncodedParts Get(TSharedTable table, soci::session* s = nullptr);

  // The table was written (the write is committed). A change of users or IBs also counts
  // as one of the assignments, which the store changes along with them.
  void Changed(TSharedTable table);
  // LAST_ENTER of user `uid` was set to `when` and committed. The kept users table takes the
  // new value without reading the store again where the store keeps a time exactly as
  // written (SQLite keeps the text, PostgreSQL's TIMESTAMP(3) the milliseconds), and only the group of rows holding that user is encoded
  // (and deflated) again; elsewhere the table is read again.
  void LastEnterChanged(int32_t uid, TDateTime when);

 private:
  struct TSlot {
    std::mutex BuildMu;  // one build at a time
    // Under mu_:
    std::optional<net::TEncodedParts> Parts;
    uint64_t Version = 0;      // every change
    uint64_t ReadVersion = 0;  // changes that need the rows read again
    bool RowsCurrent = false;  // Rows are the store's, once Patches are applied
    std::vector<std::pair<int32_t, TDateTime>> Patches;  // LAST_ENTER by UID, in order
    // Under BuildMu (the users table only): the rows, and each group of kRowGroup of them
    // encoded (null when it must be encoded again).
    std::optional<TValue> Rows;
    std::unordered_map<int32_t, size_t> RowOfUID;
    std::vector<net::TEncodedPartRef> Groups;
  };

  TSlot& SlotOf(TSharedTable table) { return slots_[static_cast<size_t>(table)]; }
  net::TEncodedParts Build(TSharedTable table, TSlot& slot, soci::session& s);
  // The users table kept decoded, read again when needed, with the waiting LAST_ENTER values.
  net::TEncodedParts EncodeKeptUsers(TSlot& slot, soci::session& s, bool read,
                                     const std::vector<std::pair<int32_t, TDateTime>>& patches);

  TDBPool& pool_;
  const bool exact_times_;
  std::mutex mu_;
  std::array<TSlot, 5> slots_;
};

}  // namespace talvenor::store
