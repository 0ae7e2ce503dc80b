#pragma once
// One IB as the IB dialog edits it, and the rules of loading and saving it: what a new IB
// starts with, what keeps the dialog open, and which columns get which value (one value
// per column, whatever the pages repeat it in; empty texts stored as null).

#include <cstdint>
#include <optional>
#include <string>

#include "client/admin/core/edit_error.h"
#include "common/datetime.h"
#include "common/value.h"

namespace talvenor::client::admin {

// A date box with its time picker: the date may be empty, the time is always there.
struct TLockMoment {
  std::optional<TDateTime> Date;  // the day (its time of day is ignored)
  int Hour = 0, Minute = 0, Second = 0;
};

struct TBaseEdit {
  std::string Caption;
  int32_t Type = 0;  // the position in the type list (0 empty, 1 application, 2 to 6 1C)
  bool Showing = false;
  bool Locked = false;
  TLockMoment LockedFrom, LockedTo;
  std::string LockedText;
  bool AutoHide = false;
  std::string CommandLine;
  std::string ExecParams;
  std::string FileDb;
  std::string Server, Ib, Web;
  int32_t Place8081 = 0, Place82 = 0, Place83 = 0;  // TBasePlace
  std::string Version82, Version83;
};

// The IB `uid` of `bases`, or the defaults of a new IB when there is no such row.
TBaseEdit LoadBaseEdit(const TDataSet& bases, int32_t uid);

// Why `edit` may not be saved; nothing when it may.
std::optional<TEditError> CheckBaseEdit(const TBaseEdit& edit);

// The stored value of a date box with its time: null without a date.
TValue LockValue(const TLockMoment& m);

// Writes `edit` into the row of `uid`, or appends a new row in `folder` with a placeholder
// UID when `uid` is negative or gone. Returns the row's UID (the placeholder of a new one).
int32_t SaveBaseEdit(TDataSet& bases, int32_t uid, int32_t folder, const TBaseEdit& edit);

}  // namespace talvenor::client::admin
