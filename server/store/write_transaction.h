#pragma once
// A transaction that writes: begun so that two writers queue for the store instead of the
// later one failing on a snapshot the earlier one made stale (SQLite takes its write lock at
// BEGIN IMMEDIATE; SQL Server's rows lock as they are written). Rolled back unless
// committed, on every path. Internal to the store library.

namespace soci {
class session;
}

namespace talvenor::store {

class TWriteTransaction {
 public:
  explicit TWriteTransaction(soci::session& s);
  ~TWriteTransaction();
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;

  void Commit();

 private:
  soci::session& s_;
  bool sqlite_;
  bool open_ = true;
};

}  // namespace talvenor::store
