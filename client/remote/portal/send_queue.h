#pragma once
// The rows waiting for the next "Put": messages to a user or to one of my groups, and group
// membership changes. Consecutive messages to the same target share one row and travel as
// one packed array. Not thread-safe; the portal client guards it with its lock.

#include <string>
#include <vector>

#include "common/value.h"

namespace talvenor::remote {

struct TStoredRow {
  enum class TKind { ToUser, ToGroup, AddMember, RemoveMember, Disband, Leave };
  TKind Kind = TKind::ToUser;
  std::string Target;  // user ("to"), or group ("fn", "s", "u", "uf", "t")
  std::string User;    // the member ("s", "u") or the owner ("t")
  TArray Messages;     // function records, for ToUser and ToGroup
};

class TSendQueue {
 public:
  // A message to a user, or to my group.
  void Send(bool group, const std::string& target, TFunction message);
  // A membership row; it always starts a row of its own.
  void Membership(TStoredRow::TKind kind, const std::string& group, const std::string& user);
  bool Empty() const { return rows_.empty(); }
  std::vector<TStoredRow> Take();
  const std::vector<TStoredRow>& Rows() const { return rows_; }

 private:
  std::vector<TStoredRow> rows_;
};

// The "p" of a "Put": one row per stored row, messages packed at zlib `level`. No rows give
// an empty data set (a ping).
TDataSet BuildPutRows(std::vector<TStoredRow> rows, int level);

}  // namespace talvenor::remote
