#pragma once
// The administrative changes that clients send: table edits, a user's IB list, IB
// visibility, group assignment and folder deletion. Each writes the store and then pushes
// the changed tables to the online users whose rights let them see those tables. Failures
// throw TEngineError with the client's text; store errors travel as they are.
//
// The callers have checked the session and the caller's right to the call (ROLE_ADMIN_USERS
// or ROLE_ADMIN_BASES as the function module requires); these functions trust that check.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "common/value.h"

namespace talvenor::store {

class TEngine;

// "Данные не добавлены в информационную базу"
extern const char* const kNotAppliedText;
// "Ошибка установки списка баз пользователю!"
extern const char* const kSetBasesText;
// "Ошибка обновления видимости информационных баз!"
extern const char* const kShowingText;
// "Ошибка при групповом добавлении информационных баз!"
extern const char* const kGroupAddText;
// "Ошибка удаления группы на сервере!"
extern const char* const kDeleteFolderText;
// The guards of the administrative changes.
extern const char* const kDeleteSelfText;   // a change set deleting the caller
extern const char* const kNoAdminLeftText;  // nobody left with ROLE_ADMIN_USERS
extern const char* const kOwnFolderText;    // a user folder holding the caller

class TTableChanges {
 public:
  explicit TTableChanges(TEngine& engine);

  // Called after BASES or GROUPS_BASES changed, so that the IB server ping can rebuild its
  // host list. The server sets it while its ping thread runs; none means no ping thread.
  // May be changed while calls run; a call that already took the old hook still runs it.
  void SetHostListChanged(std::function<void()> hook);

  // The edits of a client's data set on USERS, GROUPS_USERS, BASES or GROUPS_BASES, in one
  // transaction: a change that touches no row or more than one fails the call with
  // kNotAppliedText and nothing of the set stays. A table other than those four, a field
  // that is not a column of the table, or a value that does not fit its column refuses the
  // set before anything is written. Inserts without a UID (or with a negative one, a
  // placeholder that later PIDs and changes of the same set may name) get their numbers from
  // the server; the answer is null when none was given, else {ids: [{from, uid}, ...]} in
  // the order of the inserts. Deleting the caller, or leaving nobody with ROLE_ADMIN_USERS,
  // is refused. Users deleted or stripped of a right are shut out at once.
  TValue ApplyTableChanges(std::string_view caller, std::string_view table,
                           const TDataSet& changes);

  // Replaces the IB list of user `uid` in one transaction with the records "0" ..
  // "count - 1" of `data`; every row is written for `uid`, whatever USER_UID a record holds.
  void ReplaceUserBases(std::string_view caller, int32_t uid, const TRecord& data);

  // Sets SHOWING of the listed IBs; an empty list fails.
  void SetBasesShowing(std::string_view caller, bool showing, const TArray& base_uids);

  // Gives every listed user every listed IB the user does not have yet, in one transaction.
  void AddBasesToUsers(std::string_view caller, const TArray& user_uids, const TArray& base_uids);

  // Deletes the listed folders of GROUPS_USERS or GROUPS_BASES with the users or IBs in them
  // and their assignments, in one transaction. Any other table name changes nothing. A user
  // folder that holds the caller, or a deletion that leaves nobody with ROLE_ADMIN_USERS, is
  // refused; the deleted users are shut out at once.
  void DeleteFolders(std::string_view caller, std::string_view table, const TArray& folder_uids);

 private:
  void HostListChanged();
  // Reloads the user cache and shuts out the users deleted or stripped of a right.
  void ReloadUsers();

  TEngine& engine_;
  std::mutex hook_mu_;
  std::function<void()> host_list_changed_;
};

}  // namespace talvenor::store
